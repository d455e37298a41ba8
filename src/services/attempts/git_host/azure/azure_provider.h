// AzureDevOpsProvider: GitHostProvider over az. Looks the organization,
// project and repository up on every call (not retried), then runs the
// working command under the retry policy, each attempt as one blocking-pool
// task. Listing open pull requests is not offered. Stateless; thread-safe.
#pragma once

#include "services/attempts/git_host/azure/az_cli.h"
#include "services/attempts/git_host/provider.h"
#include "services/attempts/git_host/retry.h"

namespace zq::services::git_host {

class AzureDevOpsProvider final : public GitHostProvider {
 public:
  explicit AzureDevOpsProvider(RetryPolicy retry = {}) : retry_(std::move(retry)) {}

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

  awaitable<HostResult<AzureRepoInfo>> get_repo_info(std::filesystem::path repo_path, std::string remote_url) const;

 private:
  RetryPolicy retry_;
};

}  // namespace zq::services::git_host
