/*
 * Turns each pull request operation into one or two az runs and hands back either the parsed
 * record or a GitHostError. Comments, branch listing and creation first await get_repo_info,
 * return its error unchanged if it fails, and feed the organization URL and the names or ids it
 * yields to the second command. get_pr_status is given the full pull request URL and so skips the
 * look-up. The closures own copies of what they use, because they run on the blocking pool and the
 * retried ones may run more than once.
 */
#include "services/attempts/git_host/azure/azure_provider.h"

#include <spdlog/spdlog.h>

#include "services/attempts/git_host/cli_runner.h"

namespace zq::services::git_host {
namespace {

namespace fs = std::filesystem;
using Kind = GitHostError::Kind;
constexpr ProviderKind kAzureDevOps = ProviderKind::azure_dev_ops;

}  // namespace

awaitable<HostResult<AzureRepoInfo>> AzureDevOpsProvider::get_repo_info(fs::path repo_path,
                                                                        std::string remote_url) const {
  // Kind::Repository and the prefix apply only when the task itself throws. A failed az run is
  // classified by to_git_host_error instead and can come back as, for example, AuthFailed or
  // PullRequest.
  auto op = run_cli_task<AzureRepoInfo>(
      [repo_path = std::move(repo_path), remote_url = std::move(remote_url)] {
        return AzCli().get_repo_info(repo_path, remote_url);
      },
      kAzureDevOps, Kind::Repository, "Failed to get repo info: ");
  co_return co_await std::move(op);
}

awaitable<HostResult<PullRequestInfo>> AzureDevOpsProvider::get_pr_status(std::string pr_url) const {
  auto op = run_cli_step<PullRequestInfo>(retry_, kAzureDevOps, "Failed to execute Azure CLI for viewing PR: ",
                                          [pr_url] { return AzCli().view_pr(pr_url); });
  co_return co_await std::move(op);
}

awaitable<HostResult<std::vector<OpenPrInfo>>> AzureDevOpsProvider::list_open_prs(fs::path, std::string) const {
  co_return std::unexpected(GitHostError::unsupported_provider());
}

awaitable<HostResult<std::vector<UnifiedPrComment>>> AzureDevOpsProvider::get_pr_comments(fs::path repo_path,
                                                                                         std::string remote_url,
                                                                                         std::int64_t pr_number) const {
  auto lookup = get_repo_info(std::move(repo_path), std::move(remote_url));
  auto repo = co_await std::move(lookup);
  if (!repo) co_return std::unexpected(std::move(repo.error()));
  // Threads are addressed by project and repository id, while the listing and creation commands
  // below take the names.
  auto op = run_cli_step<std::vector<UnifiedPrComment>>(
      retry_, kAzureDevOps, "Failed to execute Azure CLI for fetching PR comments: ", [r = *repo, pr_number] {
        return AzCli().get_pr_threads(r.org_url, r.project_id, r.repo_id, pr_number);
      });
  co_return co_await std::move(op);
}

awaitable<HostResult<std::vector<PullRequestInfo>>> AzureDevOpsProvider::list_prs_for_branch(
    fs::path repo_path, std::string remote_url, std::string branch_name) const {
  auto lookup = get_repo_info(std::move(repo_path), std::move(remote_url));
  auto repo = co_await std::move(lookup);
  if (!repo) co_return std::unexpected(std::move(repo.error()));
  auto op = run_cli_step<std::vector<PullRequestInfo>>(
      retry_, kAzureDevOps, "Failed to execute Azure CLI for listing PRs: ", [r = *repo, branch_name] {
        return AzCli().list_prs_for_branch(r.org_url, r.project_name, r.repo_name, branch_name);
      });
  co_return co_await std::move(op);
}

awaitable<HostResult<PullRequestInfo>> AzureDevOpsProvider::create_pr(fs::path repo_path, std::string remote_url,
                                                                      CreatePrRequest request) const {
  // An absent head_repo_url counts as the same repository. The two URLs are compared as exact
  // text, and this must happen before the look-up, which moves remote_url away.
  if (request.head_repo_url && *request.head_repo_url != remote_url)
    co_return std::unexpected(
        GitHostError(Kind::PullRequest, "Cross-fork pull requests are not supported for Azure DevOps"));
  auto lookup = get_repo_info(std::move(repo_path), std::move(remote_url));
  auto repo = co_await std::move(lookup);
  if (!repo) co_return std::unexpected(std::move(repo.error()));
  // The request is copied into the closure, not moved, since head_branch is still read for the log
  // line after the run.
  auto op = run_cli_step<PullRequestInfo>(retry_, kAzureDevOps,
                                          "Failed to execute Azure CLI for PR creation: ", [r = *repo, request] {
                                            return AzCli().create_pr(request, r.org_url, r.project_name, r.repo_name);
                                          });
  auto created = co_await std::move(op);
  // Logged after the retries have ended, so a creation that needed two attempts is still reported
  // once.
  if (created) spdlog::info("Created Azure DevOps PR #{} for branch {}", created->number, request.head_branch);
  co_return created;
}

}  // namespace zq::services::git_host
