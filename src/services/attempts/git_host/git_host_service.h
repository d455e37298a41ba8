// GitHostService: the provider for a URL's host, forwarding every operation
// to it. Made for each use and dropped afterwards; holds no state.
#pragma once

#include <variant>

#include "services/attempts/git_host/azure/azure_provider.h"
#include "services/attempts/git_host/github/github_provider.h"

namespace zq::services::git_host {

class GitHostService final : public GitHostProvider {
 public:
  using Provider = std::variant<GitHubProvider, AzureDevOpsProvider>;

  explicit GitHostService(Provider provider) : provider_(std::move(provider)) {}
  // Fails with UnsupportedProvider for a host that is neither GitHub nor Azure DevOps.
  static HostResult<GitHostService> from_remote_url(std::string_view url, RetryPolicy retry = {});

  awaitable<HostResult<PullRequestInfo>> get_pr_status(std::string pr_url) const override;
  awaitable<HostResult<std::vector<OpenPrInfo>>> list_open_prs(std::filesystem::path repo_path,
                                                               std::string remote_url) const override;
  awaitable<HostResult<std::vector<UnifiedPrComment>>> get_pr_comments(std::filesystem::path repo_path,
                                                                       std::string remote_url,
                                                                       std::int64_t pr_number) const override;
  awaitable<HostResult<std::vector<PullRequestInfo>>> list_prs_for_branch(std::filesystem::path repo_path,
                                                                          std::string remote_url,
                                                                          std::string branch_name) const override;
  awaitable<HostResult<PullRequestInfo>> create_pr(std::filesystem::path repo_path, std::string remote_url,
                                                   CreatePrRequest request) const override;

 private:
  const GitHostProvider& provider() const;
  Provider provider_;
};

}  // namespace zq::services::git_host
