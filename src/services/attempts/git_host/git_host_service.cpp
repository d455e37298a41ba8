/*
 * Chooses a hosting provider from a remote URL and passes each pull request operation on to it
 * through the common interface. The choice is made once, in from_remote_url, and held in a
 * variant, from which provider() takes a base reference. The forwarding methods are not coroutines
 * themselves but return the provider's awaitable, which refers to the provider stored here, so the
 * service must stay alive until that awaitable has finished.
 */
#include "services/attempts/git_host/git_host_service.h"

namespace zq::services::git_host {

namespace fs = std::filesystem;

HostResult<GitHostService> GitHostService::from_remote_url(std::string_view url, RetryPolicy retry) {
  // Each matching case returns, so retry is moved at most once; an unknown host leaves the switch
  // and gets the error below.
  switch (provider_kind_from_remote_url(url)) {
    case ProviderKind::git_hub: return GitHostService(GitHubProvider(std::move(retry)));
    case ProviderKind::azure_dev_ops: return GitHostService(AzureDevOpsProvider(std::move(retry)));
    case ProviderKind::unknown: break;
  }
  return std::unexpected(GitHostError::unsupported_provider());
}

const GitHostProvider& GitHostService::provider() const {
  // The explicit return type is required: plain deduction would give a different type for each
  // alternative, which std::visit rejects.
  return std::visit([](const auto& p) -> const GitHostProvider& { return p; }, provider_);
}

awaitable<HostResult<PullRequestInfo>> GitHostService::get_pr_status(std::string pr_url) const {
  return provider().get_pr_status(std::move(pr_url));
}

awaitable<HostResult<std::vector<OpenPrInfo>>> GitHostService::list_open_prs(fs::path repo_path,
                                                                             std::string remote_url) const {
  // A service made for Azure DevOps answers this one with UnsupportedProvider, although
  // from_remote_url succeeded.
  return provider().list_open_prs(std::move(repo_path), std::move(remote_url));
}

awaitable<HostResult<std::vector<UnifiedPrComment>>> GitHostService::get_pr_comments(fs::path repo_path,
                                                                                    std::string remote_url,
                                                                                    std::int64_t pr_number) const {
  return provider().get_pr_comments(std::move(repo_path), std::move(remote_url), pr_number);
}

awaitable<HostResult<std::vector<PullRequestInfo>>> GitHostService::list_prs_for_branch(fs::path repo_path,
                                                                                        std::string remote_url,
                                                                                        std::string branch_name) const {
  return provider().list_prs_for_branch(std::move(repo_path), std::move(remote_url), std::move(branch_name));
}

awaitable<HostResult<PullRequestInfo>> GitHostService::create_pr(fs::path repo_path, std::string remote_url,
                                                                 CreatePrRequest request) const {
  // The arguments are moved into the provider's by-value parameters, so the caller need not keep
  // its own alive during the wait.
  return provider().create_pr(std::move(repo_path), std::move(remote_url), std::move(request));
}

}  // namespace zq::services::git_host
