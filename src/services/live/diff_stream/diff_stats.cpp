/*
 * Adds up the diffs of a workspace's repositories, taking them one after another. For each it
 * finds the base commit, picks a worktree or branch diff, and adds the counts to one total.
 * Failures inside a repository are logged and passed over, so the result may be a partial sum.
 */
#include "services/live/diff_stream/diff_stats.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>

#include "db/models/workspace_repo.h"
#include "utils/async/runtime.h"

namespace zq::services::diff_stream {

namespace fs = std::filesystem;
using db::models::WorktreeStatus;

namespace {

// The job's result, or the text of the job's own failure.
template <class F>
boost::asio::awaitable<std::expected<std::invoke_result_t<F>, std::string>> stats_job(F work) {
  // Exceptions become the outer error, while the work's own result stays inside. Callers therefore
  // test twice: `!base` means the job threw, `!*base` that git reported an error.
  try {
    auto job = utils::run_blocking(std::move(work));
    co_return co_await std::move(job);
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

boost::asio::awaitable<std::optional<DiffStats>> compute_diff_stats(db::Pool db, git::GitService git,
                                                                    db::models::Workspace workspace) {
  if (!workspace.container_ref) co_return std::nullopt;
  const std::string workspace_id = workspace.id.to_string();
  // The job borrows locals by reference; they live in this coroutine's frame, which waits for the
  // job.
  auto read = stats_job(
      [&] { return db::models::WorkspaceRepo::find_repos_with_target_branch_for_workspace(db, workspace.id); });
  auto repos = co_await std::move(read);
  if (!repos || !*repos) co_return std::nullopt;

  DiffStats stats;
  for (const auto& repo : **repos) {
    // Skipped before any git work, so a reference never adds to the totals.
    if (db::models::worktree_status_from_text(repo.worktree_status) == WorktreeStatus::reference) continue;
    const fs::path worktree = fs::path(*workspace.container_ref) / repo.name;

    // The base is looked up in the repository itself, not in the worktree, and so can be found
    // when the worktree is gone.
    auto base_job = stats_job([&] { return git.get_base_commit(repo.path, workspace.branch, repo.target_branch); });
    auto base = co_await std::move(base_job);
    if (!base) {
      spdlog::warn("compute_diff_stats: spawn_blocking panicked: {} workspace_id={}", base.error(), workspace_id);
      continue;
    }
    if (!*base) {
      spdlog::warn("compute_diff_stats: get_base_commit failed: {} workspace_id={} repo={} branch={} target={}",
                   base->error().to_string(), workspace_id, repo.name, workspace.branch, repo.target_branch);
      continue;
    }

    std::error_code ec;
    git::DiffTarget target = git::WorktreeDiffTarget{worktree, **base};
    // The error_code overload does not throw; a path that cannot be checked counts as missing.
    if (!fs::exists(worktree, ec)) {
      spdlog::debug("compute_diff_stats: worktree path missing, using branch-based diff workspace_id={} repo={} "
                    "worktree_path={}",
                    workspace_id, repo.name, worktree.string());
      // A branch diff sees committed changes only, so uncommitted work is not in these numbers.
      target = git::BranchDiffTarget{repo.path, workspace.branch, repo.target_branch};
    }
    auto diff_job = stats_job([&] { return git.get_diffs(target, std::nullopt); });
    auto diffs = co_await std::move(diff_job);
    if (!diffs) {
      spdlog::warn("compute_diff_stats: get_diffs spawn_blocking panicked: {} workspace_id={}", diffs.error(),
                   workspace_id);
      continue;
    }
    if (!*diffs) {
      spdlog::warn("compute_diff_stats: get_diffs failed: {} workspace_id={} repo={}", diffs->error().to_string(),
                   workspace_id, repo.name);
      continue;
    }
    for (const auto& d : **diffs) {
      // A diff without line counts still counts as a changed file and adds no lines.
      ++stats.files_changed;
      stats.lines_added += d.additions.value_or(0);
      stats.lines_removed += d.deletions.value_or(0);
    }
  }
  co_return stats;
}

}  // namespace zq::services::diff_stream
