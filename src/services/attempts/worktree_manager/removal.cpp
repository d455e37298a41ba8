// Removing worktrees: registration, metadata entry and directory, each of
// which may already be gone; singly, in batches, or as suspected leftovers.
#include <spdlog/spdlog.h>

#include "git/service/git_service.h"
#include "services/attempts/worktree_manager/worktree_jobs.h"
#include "utils/fs/path.h"
#include "utils/process/process.h"
#include "utils/process/shell.h"

namespace zq::services::worktree_manager {
namespace {

// The repository that owns the worktree, as git in the worktree reports it.
awaitable<std::optional<fs::path>> discover_repo_path(fs::path worktree_path) {
  auto resolve = utils::resolve_executable_path("git");
  const std::optional<fs::path> git = co_await std::move(resolve);
  // An empty result is not an error: cleanup_worktree then removes just the directory.
  if (!git) co_return std::nullopt;
  auto run = utils::run_blocking([&] {
    utils::SpawnOptions opts;
    // From a linked worktree this option names the directory shared by all its worktrees, where
    // --git-dir would name the worktree's private entry.
    opts.argv = {git->string(), "rev-parse", "--git-common-dir"};
    opts.cwd = worktree_path;
    return utils::run_capture(opts);
  });
  const auto out = co_await std::move(run);
  if (!out || !out->status.success() || !utils::is_valid_utf8(out->out)) co_return std::nullopt;
  const fs::path common(std::string(utils::trim_whitespace(out->out)));
  if (common.filename() != ".git") co_return common;  // a bare repository's own directory
  // "/r/.git" gives "/r". A relative ".git", which git prints in a main checkout, has an empty
  // parent and gives no result.
  const fs::path parent = common.parent_path();
  if (parent.empty() || !utils::is_valid_utf8(parent.native())) co_return std::nullopt;
  co_return parent;
}

}  // namespace

// The managed-directory check must precede remove_all, which deletes recursively. A path that is
// already gone is no error for remove_all itself.
WorktreeResult<void> detail::remove_managed_tree(const fs::path& path) {
  if (auto ok = utils::assert_in_zelqo_managed_dir(path); !ok)
    return std::unexpected(WorktreeError::invalid_path(ok.error()));
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(WorktreeError::io_error(ec));
  return {};
}

// Removes the directory without involving git, for cases where no repository can be found or
// opened. An absent directory counts as success.
awaitable<WorktreeResult<void>> WorktreeManager::simple_worktree_cleanup(fs::path worktree_path) {
  auto job = detail::blocking_job([&]() -> WorktreeResult<void> {
    if (!detail::exists(worktree_path)) return {};
    if (auto removed = detail::remove_managed_tree(worktree_path); !removed) return removed;
    spdlog::info("Removed worktree directory: {}", worktree_path.string());
    return {};
  });
  auto result = co_await std::move(job);
  co_return result;
}

// Clears registration, metadata entry and directory in turn. The git steps only log their
// failures, since any of these may already be gone; once the initial checks pass, only a failed
// directory removal is returned as an error.
WorktreeResult<void> WorktreeManager::comprehensive_worktree_cleanup(const git::RepoDirs& repo,
                                                                     const fs::path& worktree_path) {
  const std::string text = detail::path_text(worktree_path);
  spdlog::debug("Performing cleanup for worktree: {}", text);
  if (!repo.workdir) return std::unexpected(WorktreeError::repository("Repository has no working directory"));
  if (!utils::is_valid_utf8(repo.workdir->native()))
    return std::unexpected(WorktreeError::invalid_path("Repository path is not valid UTF-8"));
  const fs::path& repo_path = *repo.workdir;
  const git::GitService git;
  // git's forced removal deletes the directory as well, so it passes the guard first.
  if (detail::exists(worktree_path))
    if (auto managed = utils::assert_in_zelqo_managed_dir(worktree_path); !managed)
      return std::unexpected(WorktreeError::invalid_path(managed.error()));

  if (auto r = git.remove_worktree(repo_path, worktree_path, true); !r)
    spdlog::debug("git worktree remove non-fatal error: {}", r.error().to_string());
  if (auto r = force_cleanup_worktree_metadata(repo_path, worktree_path); !r)
    spdlog::debug("Metadata cleanup failed (non-fatal): {}", r.error().to_string());
  // Checked again because git's forced removal normally takes the directory with it; this handles
  // what it left behind.
  if (detail::exists(worktree_path)) {
    spdlog::debug("Removing existing worktree directory: {}", worktree_path.string());
    if (auto removed = detail::remove_managed_tree(worktree_path); !removed) return removed;
  }
  // Pruning comes last because it drops registrations whose directories are missing, which holds
  // only after the removal above.
  if (auto r = git.prune_worktrees(repo_path); !r)
    spdlog::debug("git worktree prune non-fatal error: {}", r.error().to_string());
  spdlog::debug("Comprehensive cleanup completed for worktree: {}", text);
  return {};
}

awaitable<WorktreeResult<void>> WorktreeManager::comprehensive_worktree_cleanup_async(fs::path repo_path,
                                                                                     fs::path worktree_path) {
  // The result is nested: the outer error is a failed job and is returned, the inner one a
  // repository that did not open and leads to the simple cleanup.
  auto open = detail::blocking_job([&]() -> WorktreeResult<git::GitResult<git::RepoDirs>> {
    return git::GitService().get_repo_dirs(repo_path);
  });
  auto opened = co_await std::move(open);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  if (!*opened) {
    spdlog::debug("Failed to open repository at {}: {}. Falling back to simple cleanup for worktree at {}",
                  utils::debug_quoted(repo_path.native()), opened->error().to_string(), worktree_path.string());
    auto simple = simple_worktree_cleanup(worktree_path);
    auto result = co_await std::move(simple);
    co_return result;
  }
  // The job owns dirs by move, while worktree_path is a reference into this frame, which stays
  // alive until the await finishes.
  auto job = detail::blocking_job([&, dirs = std::move(**opened)] {
    return comprehensive_worktree_cleanup(dirs, worktree_path);
  });
  auto result = co_await std::move(job);
  co_return result;
}

awaitable<WorktreeResult<void>> WorktreeManager::cleanup_worktree(WorktreeCleanup worktree) {
  const std::string text = detail::path_text(worktree.worktree_path);
  auto lock = detail::lock_worktree_path(text);
  // The key is built as in ensure_worktree_exists, so removing and recreating the same path
  // exclude each other until this coroutine ends.
  const auto guard = co_await std::move(lock);

  std::optional<fs::path> repo_path = worktree.git_repo_path;
  // A path supplied by the caller takes precedence. Discovery runs git inside the worktree, so it
  // has to happen before anything is deleted.
  if (!repo_path) {
    auto discover = discover_repo_path(worktree.worktree_path);
    repo_path = co_await std::move(discover);
  }
  if (!repo_path) {
    spdlog::debug("Cannot determine git repo path for worktree {}, performing simple cleanup", text);
    auto simple = simple_worktree_cleanup(worktree.worktree_path);
    auto result = co_await std::move(simple);
    co_return result;
  }
  auto full = comprehensive_worktree_cleanup_async(*repo_path, worktree.worktree_path);
  auto result = co_await std::move(full);
  co_return result;
}

// Works through the list one at a time; a failure is logged and the next worktree still gets its
// turn, so the caller learns nothing of it.
awaitable<void> WorktreeManager::batch_cleanup_worktrees(std::vector<WorktreeCleanup> worktrees) {
  for (auto& worktree : worktrees) {
    spdlog::debug("Cleaning up worktree: {}", utils::debug_quoted(worktree.worktree_path.native()));
    auto op = cleanup_worktree(std::move(worktree));
    auto r = co_await std::move(op);
    if (!r) spdlog::error("Failed to cleanup worktree: {}", r.error().to_string());
  }
}

awaitable<WorktreeResult<bool>> WorktreeManager::cleanup_suspected_worktree(fs::path dir) {
  std::error_code ec;
  // A linked worktree has a .git file, an ordinary checkout a .git directory. The latter, like a
  // missing or unreadable marker, returns false with nothing removed.
  if (!fs::is_regular_file(dir / ".git", ec)) co_return false;
  spdlog::debug("Cleaning up suspected worktree at {}", dir.string());
  // No repository is given, so cleanup_worktree has to discover it from the worktree.
  auto op = cleanup_worktree({dir, std::nullopt});
  auto r = co_await std::move(op);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return true;
}

}  // namespace zq::services::worktree_manager
