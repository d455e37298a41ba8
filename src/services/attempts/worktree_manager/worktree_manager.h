// WorktreeManager: the one place that creates, checks, repairs, moves and
// removes the git worktrees of workspaces, and knows the base directory they
// live under. It has no instances; every operation may be called from any
// task. Creation, checks and removal of one worktree path are serialised by a
// per-path asynchronous lock (two different texts naming one directory are two
// paths); the lock map's own mutex is held for one lookup only, and no
// operation holds two path locks. Git and file-system work runs on the
// blocking pool; the operations marked blocking run on the caller's thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/service/records.h"
#include "services/attempts/worktree_manager/worktree_error.h"

namespace zq::services::worktree_manager {

namespace fs = std::filesystem;
using boost::asio::awaitable;

template <class T>
using WorktreeResult = std::expected<T, WorktreeError>;

// What removing one worktree needs; the repository is discovered when absent.
struct WorktreeCleanup {
  fs::path worktree_path;
  std::optional<fs::path> git_repo_path;
};

class WorktreeManager {
 public:
  WorktreeManager() = delete;

  // Base directories. The override is set once, at start-up, from the
  // settings' workspace directory; later calls change nothing.
  static void set_workspace_dir_override(const fs::path& dir);
  // The per-user temporary directory's "worktrees"; an error when that
  // directory is refused (not private to this user).
  static WorktreeResult<fs::path> get_default_worktree_base_dir();
  // The override's ".zelqo-workspaces" when set, else the default.
  static WorktreeResult<fs::path> get_worktree_base_dir();

  // Creation and checks. create_worktree makes the branch from `base_branch`
  // first when asked and it is missing; both end in a check that recreates
  // the worktree from nothing unless it is registered and complete.
  static awaitable<WorktreeResult<void>> create_worktree(fs::path repo_path, std::string branch,
                                                         fs::path worktree_path, std::string base_branch,
                                                         bool create_branch);
  static awaitable<WorktreeResult<void>> ensure_worktree_exists(fs::path repo_path, std::string branch,
                                                                fs::path worktree_path,
                                                                std::optional<std::string> base_branch);
  // Blocking.
  static WorktreeResult<bool> is_worktree_properly_set_up(const fs::path& repo_path, const fs::path& worktree_path);
  static awaitable<WorktreeResult<void>> move_worktree(fs::path repo_path, fs::path old_path, fs::path new_path);

  // Inspection; blocking.
  // Nothing when every tracked top-level entry is on disk, else which are missing.
  static std::optional<std::string> verify_worktree_files_exist(const fs::path& worktree_path);
  // Git's internal name of the worktree at this path, matched on canonical paths.
  static WorktreeResult<std::optional<std::string>> find_worktree_git_internal_name(const fs::path& repo_path,
                                                                                    const fs::path& worktree_path);
  // Deletes git's metadata entry of the worktree, when it has one.
  static WorktreeResult<void> force_cleanup_worktree_metadata(const fs::path& repo_path,
                                                              const fs::path& worktree_path);
  // The path git quotes when it refuses a branch checked out in another worktree.
  static std::optional<std::string> extract_stale_worktree_path(std::string_view error_text);

  // Removal. Directory deletions pass the managed-directory guard first.
  static awaitable<WorktreeResult<void>> simple_worktree_cleanup(fs::path worktree_path);
  // Blocking: registration, metadata, directory, prune; each step tolerates
  // what is already gone.
  static WorktreeResult<void> comprehensive_worktree_cleanup(const git::RepoDirs& repo,
                                                             const fs::path& worktree_path);
  static awaitable<WorktreeResult<void>> comprehensive_worktree_cleanup_async(fs::path repo_path,
                                                                              fs::path worktree_path);
  // Takes the path's lock for the whole removal.
  static awaitable<WorktreeResult<void>> cleanup_worktree(WorktreeCleanup worktree);
  // One after another; failures are logged, never returned.
  static awaitable<void> batch_cleanup_worktrees(std::vector<WorktreeCleanup> worktrees);
  // False, touching nothing, when the directory's ".git" is not a file.
  static awaitable<WorktreeResult<bool>> cleanup_suspected_worktree(fs::path dir);

  // Hints shown under a failed worktree operation's error, in Chinese for a
  // "zh…" locale code (as notification_locale gives it), else in English;
  // never empty.
  static std::vector<std::string> worktree_error_suggestions(std::string_view error_text, std::string_view locale);

 private:
  static awaitable<WorktreeResult<void>> recreate_worktree_internal(const fs::path& repo_path,
                                                                    const std::string& branch,
                                                                    const fs::path& worktree_path,
                                                                    const std::optional<std::string>& base_branch);
  // Blocking; called under the path's lock.
  static WorktreeResult<void> create_worktree_with_retry(const fs::path& repo_path, const std::string& branch,
                                                         const fs::path& worktree_path, const std::string& path_text,
                                                         const std::optional<std::string>& base_branch);
};

}  // namespace zq::services::worktree_manager
