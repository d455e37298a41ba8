/*
 * Wraps the blocking GhCli calls as coroutines that report failures as HostResult values.
 * Operations given a remote URL first resolve it through get_repo_info, return its error unchanged
 * if that fails, and pass the resolved repository to the next gh command. The lookup goes through
 * run_cli_task without a retry policy, whereas the other commands go through run_cli_step with
 * retry_. The callables own copies of their arguments, because GhCli takes them by reference while
 * the command runs.
 */
#include "services/attempts/git_host/github/github_provider.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>

#include "services/attempts/git_host/cli_runner.h"

namespace zq::services::git_host {
namespace {

namespace fs = std::filesystem;
using Kind = GitHostError::Kind;
constexpr ProviderKind kGitHub = ProviderKind::git_hub;

}  // namespace

awaitable<HostResult<GitHubRepoInfo>> GitHubProvider::get_repo_info(fs::path repo_path, std::string remote_url) const {
  // The path and URL are moved into the callable, so they live as long as it does and do not
  // depend on the coroutine's parameters.
  auto op = run_cli_task<GitHubRepoInfo>(
      [repo_path = std::move(repo_path), remote_url = std::move(remote_url)] {
        return GhCli().get_repo_info(remote_url, repo_path);
      },
      kGitHub, Kind::Repository, "Failed to get repo info from URL: ");
  // An awaitable is move-only and can be awaited once, hence the move here and in the methods
  // below.
  co_return co_await std::move(op);
}

awaitable<HostResult<PullRequestInfo>> GitHubProvider::get_pr_status(std::string pr_url) const {
  // The address is captured by copy and left unmodified, so every attempt asks for the same pull
  // request.
  auto op = run_cli_step<PullRequestInfo>(
      retry_, kGitHub, "Failed to execute GitHub CLI for viewing PR: ", [pr_url] { return GhCli().view_pr(pr_url); });
  co_return co_await std::move(op);
}

awaitable<HostResult<std::vector<OpenPrInfo>>> GitHubProvider::list_open_prs(fs::path repo_path,
                                                                             std::string remote_url) const {
  auto lookup = get_repo_info(std::move(repo_path), std::move(remote_url));
  auto repo = co_await std::move(lookup);
  // The lookup error already has its final form, so it is handed on as it is and no listing is
  // started.
  if (!repo) co_return std::unexpected(std::move(repo.error()));
  auto op = run_cli_step<std::vector<OpenPrInfo>>(retry_, kGitHub,
                                                  "Failed to execute GitHub CLI for listing open PRs: ", [r = *repo] {
                                                    return GhCli().list_open_prs(r.owner, r.repo_name);
                                                  });
  co_return co_await std::move(op);
}

awaitable<HostResult<std::vector<PullRequestInfo>>> GitHubProvider::list_prs_for_branch(fs::path repo_path,
                                                                                        std::string remote_url,
                                                                                        std::string branch_name) const {
  auto lookup = get_repo_info(std::move(repo_path), std::move(remote_url));
  auto repo = co_await std::move(lookup);
  if (!repo) co_return std::unexpected(std::move(repo.error()));
  // The whole repository record is captured, not just owner and name, so a known host ends up in
  // the --repo value.
  auto op = run_cli_step<std::vector<PullRequestInfo>>(
      retry_, kGitHub, "Failed to execute GitHub CLI for listing PRs: ", [r = *repo, branch_name] {
        return GhCli().list_prs_for_branch(r, branch_name);
      });
  co_return co_await std::move(op);
}

awaitable<HostResult<std::vector<PrComment>>> GitHubProvider::fetch_general_comments(GitHubRepoInfo repo,
                                                                                     std::int64_t number) const {
  // This step retries on its own, independently of the review fetch that get_pr_comments runs
  // beside it.
  auto op = run_cli_step<std::vector<PrComment>>(
      retry_, kGitHub, "Failed to execute GitHub CLI for fetching PR comments: ", [repo, number] {
        return GhCli().get_pr_comments(repo, number);
      });
  co_return co_await std::move(op);
}

awaitable<HostResult<std::vector<PrReviewComment>>> GitHubProvider::fetch_review_comments(GitHubRepoInfo repo,
                                                                                          std::int64_t number) const {
  auto op = run_cli_step<std::vector<PrReviewComment>>(
      retry_, kGitHub, "Failed to execute GitHub CLI for fetching review comments: ", [repo, number] {
        return GhCli().get_pr_review_comments(repo, number);
      });
  co_return co_await std::move(op);
}

awaitable<HostResult<std::vector<UnifiedPrComment>>> GitHubProvider::get_pr_comments(fs::path repo_path,
                                                                                    std::string remote_url,
                                                                                    std::int64_t pr_number) const {
  using namespace boost::asio::experimental::awaitable_operators;
  auto lookup = get_repo_info(std::move(repo_path), std::move(remote_url));
  auto repo = co_await std::move(lookup);
  if (!repo) co_return std::unexpected(std::move(repo.error()));
  // Both fetches run to their end; neither fails by throwing, so neither cancels the other.
  auto both = fetch_general_comments(*repo, pr_number) && fetch_review_comments(*repo, pr_number);
  // The results come back in operand order: general comments first, review comments second.
  auto [general, review] = co_await std::move(both);
  // The general error is tested first, so it is the one reported when both fetches fail. One
  // failure is enough to discard the other fetch's comments; a partial list is not returned.
  if (!general) co_return std::unexpected(std::move(general.error()));
  if (!review) co_return std::unexpected(std::move(review.error()));
  std::vector<UnifiedPrComment> all;
  all.reserve(general->size() + review->size());
  // General comments go in ahead of review comments, and the tests expect them to stay ahead when
  // times are equal.
  for (auto& c : *general) all.push_back(UnifiedPrComment{std::move(c)});
  for (auto& c : *review) all.push_back(UnifiedPrComment{std::move(c)});
  sort_comments(all);
  co_return all;
}

awaitable<HostResult<PullRequestInfo>> GitHubProvider::create_pr(fs::path repo_path, std::string remote_url,
                                                                 CreatePrRequest request) const {
  // repo_path is copied, not moved, because the head lookup and the create command need it again.
  auto target_lookup = get_repo_info(repo_path, std::move(remote_url));
  auto target = co_await std::move(target_lookup);
  if (!target) co_return std::unexpected(std::move(target.error()));
  CreatePrRequest adjusted = request;
  // Without a head URL the branch is taken to be in the target repository and no second lookup is
  // made.
  if (request.head_repo_url) {
    auto head_lookup = get_repo_info(repo_path, *request.head_repo_url);
    auto head = co_await std::move(head_lookup);
    if (!head) co_return std::unexpected(std::move(head.error()));
    // A branch in another owner's repository has to be named owner:branch. With target owner o,
    // head owner fork and branch -feat this gives fork:-feat; a head repository also owned by o
    // keeps plain -feat.
    if (head->owner != target->owner) adjusted.head_branch = head->owner + ":" + request.head_branch;
  }
  auto op = run_cli_step<PullRequestInfo>(
      retry_, kGitHub, "Failed to execute GitHub CLI for PR creation: ", [adjusted, repo = *target, repo_path] {
        return GhCli().create_pr(adjusted, repo, repo_path);
      });
  auto created = co_await std::move(op);
  // Logs the adjusted name, so a branch from a fork shows its owner prefix.
  if (created) spdlog::info("Created GitHub PR #{} for branch {}", created->number, adjusted.head_branch);
  co_return created;
}

}  // namespace zq::services::git_host
