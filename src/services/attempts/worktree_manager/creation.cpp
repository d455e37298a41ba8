// Creating worktrees, checking them before use, and recreating broken ones
// from nothing with one retry after stale git metadata is cleared.
#include <spdlog/spdlog.h>

#include "git/service/git_service.h"
#include "services/attempts/worktree_manager/worktree_jobs.h"
#include "utils/fs/path.h"

namespace zq::services::worktree_manager {
namespace {

WorktreeResult<void> post_creation_check(const fs::path& worktree_path, const std::string& text) {
  if (!detail::exists(worktree_path))
    return std::unexpected(
        WorktreeError::repository("Worktree creation reported success but path " + text + " does not exist"));
  if (!detail::exists(worktree_path / ".git"))
    return std::unexpected(WorktreeError::repository("Worktree creation incomplete: .git marker missing at " + text));
  if (auto missing = WorktreeManager::verify_worktree_files_exist(worktree_path))
    return std::unexpected(WorktreeError::repository("Worktree creation incomplete at " + text + ": " + *missing));
  return {};
}

// The branch's worktree elsewhere, named in git's refusal. Only a registration
// inside the managed directories is removed: anywhere else it may be the
// user's own checkout, with work in it.
WorktreeResult<void> release_branch_from(const fs::path& repo_path, const std::string& branch,
                                         const std::string& stale) {
  const git::GitService git;
  const fs::path stale_path(stale);
  // With the directory gone there is nothing to delete, and pruning is what drops registrations
  // whose directories no longer exist.
  if (!detail::exists(stale_path)) {
    spdlog::warn("Branch '{}' locked by stale worktree at {}, which no longer exists. Pruning registrations.",
                 branch, stale);
    (void)git.prune_worktrees(repo_path);
    return {};
  }
  if (auto managed = utils::assert_in_zelqo_managed_dir(stale_path); !managed)
    return std::unexpected(WorktreeError::invalid_path("branch '" + branch + "' is checked out in the worktree at '" +
                                                       stale + "', outside zelqo-managed directories; left in place"));
  spdlog::warn("Branch '{}' locked by stale worktree at {}. Force-removing stale registration.", branch, stale);
  (void)git.remove_worktree(repo_path, stale_path, true);
  (void)WorktreeManager::force_cleanup_worktree_metadata(repo_path, stale_path);
  (void)git.prune_worktrees(repo_path);
  // The results of the removal steps are ignored on purpose of flow: the caller's second
  // add_worktree shows whether the branch is free.
  return {};
}

}  // namespace

// Adds an optional branch step in front of ensure_worktree_exists, which does the locking and the
// actual creation.
awaitable<WorktreeResult<void>> WorktreeManager::create_worktree(fs::path repo_path, std::string branch,
                                                                 fs::path worktree_path, std::string base_branch,
                                                                 bool create_branch) {
  if (create_branch) {
    // The job captures the parameters by reference, so they may be moved from only after it has
    // been awaited, as the call to ensure_worktree_exists does.
    auto job = detail::blocking_job([&]() -> WorktreeResult<void> {
      const git::GitService git;
      auto exists = git.local_branch_exists(repo_path, branch);
      if (!exists) return std::unexpected(WorktreeError::from_service(std::move(exists.error())));
      // An existing branch is a success and base_branch is then not applied to it.
      if (*exists) {
        spdlog::debug("Branch '{}' already exists, skipping creation", branch);
        return {};
      }
      if (auto created = git.create_branch_from(repo_path, branch, base_branch); !created)
        return std::unexpected(WorktreeError::from_service(std::move(created.error())));
      return {};
    });
    auto branched = co_await std::move(job);
    if (!branched) co_return branched;
  }
  auto ensure = ensure_worktree_exists(std::move(repo_path), std::move(branch), std::move(worktree_path),
                                       std::move(base_branch));
  auto result = co_await std::move(ensure);
  co_return result;
}

awaitable<WorktreeResult<void>> WorktreeManager::ensure_worktree_exists(fs::path repo_path, std::string branch,
                                                                        fs::path worktree_path,
                                                                        std::optional<std::string> base_branch) {
  const std::string text = detail::path_text(worktree_path);
  auto lock = detail::lock_worktree_path(text);
  // The guard lives in this coroutine's frame, so check and recreation form one unit for the path.
  // recreate_worktree_internal and the cleanup beneath it take no lock; calling cleanup_worktree
  // from there would request the same key while it is still held here.
  const auto guard = co_await std::move(lock);

  auto check = detail::blocking_job([&] { return is_worktree_properly_set_up(repo_path, worktree_path); });
  auto proper = co_await std::move(check);
  if (!proper) co_return std::unexpected(std::move(proper.error()));
  if (*proper) {
    spdlog::trace("Worktree already properly set up at path: {}", text);
    co_return WorktreeResult<void>{};
  }
  spdlog::info("Worktree needs recreation at path: {}", text);
  auto recreate = recreate_worktree_internal(repo_path, branch, worktree_path, base_branch);
  auto result = co_await std::move(recreate);
  co_return result;
}

// Three outcomes: true means usable as it is, false means recreate, and an error means the
// question could not be answered. Since false leads to cleanup and a new checkout, the caller must
// hold the path lock before acting on it.
WorktreeResult<bool> WorktreeManager::is_worktree_properly_set_up(const fs::path& repo_path,
                                                                  const fs::path& worktree_path) {
  if (!detail::exists(worktree_path)) return false;
  const git::GitService git;
  // Opening the repository first keeps an unusable repository apart from a worktree that is merely
  // unregistered: the former returns an error, so no cleanup is started.
  if (auto dirs = git.get_repo_dirs(repo_path); !dirs)
    return std::unexpected(WorktreeError::from_library(std::move(dirs.error())));
  auto name = find_worktree_git_internal_name(repo_path, worktree_path);
  if (!name) return std::unexpected(std::move(name.error()));
  // The outer result carries a failed search, the inner optional a search that found no metadata
  // entry for this path.
  if (!*name) return false;
  // A query that fails counts as not registered and therefore leads to recreation.
  if (!git.is_worktree_registered(repo_path, **name).value_or(false)) return false;
  if (!detail::exists(worktree_path / ".git")) {
    spdlog::warn("Worktree at {} is registered but missing .git marker \u2014 checkout may be incomplete",
                 worktree_path.string());
    return false;
  }
  // A .git marker alone does not prove a finished checkout; the returned text describes what is
  // missing and goes into the log.
  if (auto missing = verify_worktree_files_exist(worktree_path)) {
    spdlog::warn("Worktree at {} has .git marker but files are missing ({}) \u2014 checkout is incomplete, needs "
                 "recreation",
                 worktree_path.string(), *missing);
    return false;
  }
  return true;
}

// Runs cleanup, parent directory and creation strictly in that order, and stops at the first
// failure. The parameters are references, so the caller has to await this coroutine while its own
// copies are alive.
awaitable<WorktreeResult<void>> WorktreeManager::recreate_worktree_internal(
    const fs::path& repo_path, const std::string& branch, const fs::path& worktree_path,
    const std::optional<std::string>& base_branch) {
  const std::string text = detail::path_text(worktree_path);
  spdlog::info("Creating worktree {} at path {}", branch, text);
  auto cleanup = comprehensive_worktree_cleanup_async(repo_path, worktree_path);
  auto cleaned = co_await std::move(cleanup);
  if (!cleaned) co_return cleaned;

  if (worktree_path.has_parent_path()) {
    auto mkdir = detail::blocking_job([&]() -> WorktreeResult<void> {
      std::error_code ec;
      // Parents that already exist are not an error here; ec is set only when a needed directory
      // cannot be made.
      fs::create_directories(worktree_path.parent_path(), ec);
      if (ec) return std::unexpected(WorktreeError::io_error(ec));
      return {};
    });
    auto made = co_await std::move(mkdir);
    if (!made) co_return made;
  }
  auto create = detail::blocking_job(
      [&] { return create_worktree_with_retry(repo_path, branch, worktree_path, text, base_branch); });
  auto result = co_await std::move(create);
  co_return result;
}

// Tries git once, then repairs what the error text points to, clears this path's metadata and
// directory, and tries exactly once more. It blocks, so recreate_worktree_internal runs it as a
// blocking job.
WorktreeResult<void> WorktreeManager::create_worktree_with_retry(const fs::path& repo_path, const std::string& branch,
                                                                 const fs::path& worktree_path,
                                                                 const std::string& path_text,
                                                                 const std::optional<std::string>& base_branch) {
  const git::GitService git;
  auto added = git.add_worktree(repo_path, worktree_path, branch, false);
  if (added) {
    // A failed check after a successful add is returned directly; the retry below serves only an
    // add that git itself refused.
    if (auto checked = post_creation_check(worktree_path, path_text); !checked) return checked;
    spdlog::info("Successfully created worktree {} at {} (git CLI)", branch, path_text);
    return {};
  }

  const std::string error = added.error().to_string();
  spdlog::warn("git worktree add failed; attempting metadata cleanup and retry: {}", error);
  // The cause is recognised by the wording of git's message. For branch "x" with base "main", x is
  // created from main; with no base it is created from HEAD.
  if (error.find("invalid reference") != std::string::npos) {
    spdlog::info("Branch '{}' appears to be missing (invalid reference). Attempting to recreate from base branch.",
                 branch);
    const std::string base = base_branch.value_or("HEAD");
    if (auto created = git.create_branch_from(repo_path, branch, base); !created)
      return std::unexpected(WorktreeError::from_library(std::move(created.error())));
    spdlog::info("Recreated branch '{}' from '{}'", branch, base);
  }
  // When the message names another worktree holding the branch, that one must be released or the
  // retry meets the same refusal. If it lies outside the managed directories, the error returns
  // before this path's metadata or directory is touched.
  if (auto stale = extract_stale_worktree_path(error))
    if (auto released = release_branch_from(repo_path, branch, *stale); !released) return released;

  // Both leftovers of the first attempt have to go, since git refuses a path that is still
  // registered or a directory that is not empty.
  if (auto metadata = force_cleanup_worktree_metadata(repo_path, worktree_path); !metadata) return metadata;
  if (detail::exists(worktree_path))
    if (auto removed = detail::remove_managed_tree(worktree_path); !removed) return removed;

  auto retried = git.add_worktree(repo_path, worktree_path, branch, false);
  // The caller gets the second error; the first one appears only in the warning logged above.
  if (!retried) return std::unexpected(WorktreeError::from_service(std::move(retried.error())));
  if (auto checked = post_creation_check(worktree_path, path_text); !checked) return checked;
  spdlog::info("Successfully created worktree {} at {} after metadata cleanup (git CLI)", branch, path_text);
  return {};
}

awaitable<WorktreeResult<void>> WorktreeManager::move_worktree(fs::path repo_path, fs::path old_path,
                                                               fs::path new_path) {
  auto job = detail::blocking_job([&]() -> WorktreeResult<void> {
    // git's own move relocates the directory and updates its registration together, which a plain
    // rename would not do.
    if (auto moved = git::GitService().move_worktree(repo_path, old_path, new_path); !moved)
      return std::unexpected(WorktreeError::from_service(std::move(moved.error())));
    return {};
  });
  auto result = co_await std::move(job);
  co_return result;
}

}  // namespace zq::services::worktree_manager
