// WorkspaceManager: builds and repairs workspace directories, one entry per
// repository named after it: a git worktree on the workspace branch, or a
// link to the repository's source directory (always for a repository without
// git content, and for every repository of a lazily created workspace until it
// is activated). It has no instances and no state, and takes no lock of its
// own: the worktree operations it calls serialise work on one entry path.
// File-system changes run on the blocking pool; the caller records the result.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/repo.h"
#include "db/models/workspace_repo.h"
#include "db/pool.h"
#include "services/attempts/workspace_manager/workspace_error.h"
#include "utils/values/uuid.h"

namespace zq::services::workspace_manager {

namespace fs = std::filesystem;
using boost::asio::awaitable;

template <class T>
using WorkspaceResult = std::expected<T, WorkspaceError>;

struct RepoWorkspaceInput {
  db::models::Repo repo;
  std::string target_branch;  // what the workspace branch starts from
};

// One entry of a workspace directory, worktree or link.
struct RepoWorktree {
  utils::Uuid repo_id;
  std::string repo_name;
  fs::path source_repo_path;
  fs::path worktree_path;
};

struct WorktreeContainer {
  fs::path workspace_dir;
  std::vector<RepoWorktree> worktrees;  // in the order the repositories were given
};

// Whether DISABLE_WORKTREE_CLEANUP is set to any text, the empty one included.
bool worktree_cleanup_disabled();

class WorkspaceManager {
 public:
  WorkspaceManager() = delete;

  // A worktree per repository with git content, a link for the others. A
  // failure removes what was made and leaves the directory only if not empty.
  static awaitable<WorkspaceResult<WorktreeContainer>> create_workspace(fs::path workspace_dir,
                                                                       std::vector<RepoWorkspaceInput> repos,
                                                                       std::string branch_name);
  // Links only; no branch is created.
  static awaitable<WorkspaceResult<WorktreeContainer>> create_workspace_lazy(fs::path workspace_dir,
                                                                            std::vector<RepoWorkspaceInput> repos);
  // Replaces whatever is at `link_path` (a directory only inside the managed
  // directories) with a symbolic link to `source`.
  static awaitable<WorkspaceResult<void>> link_source_dir(fs::path source, fs::path link_path);
  // Whether the repository has a ".git" and tracks at least one file. Reads
  // its index, or runs git and waits for it: call it from the blocking pool.
  static bool repo_has_git_content(const fs::path& repo_path);
  // Best effort: failures are logged.
  static awaitable<void> cleanup_created_worktrees(std::vector<RepoWorktree> worktrees);

  // Turns the repository's entry (a link, or nothing) into a worktree on `branch_name`.
  static awaitable<WorkspaceResult<void>> activate_repo(fs::path workspace_dir, db::models::Repo repo,
                                                        std::string branch_name, std::string target_branch);
  // Repairs every entry to match its recorded status (absent: active), after
  // moving a single-repository workspace of the old layout into its entry.
  static awaitable<WorkspaceResult<void>> ensure_workspace_exists_with_status(
      fs::path workspace_dir, std::vector<db::models::Repo> repos, std::string branch_name,
      std::map<utils::Uuid, db::models::WorktreeStatus> statuses, std::map<utils::Uuid, std::string> target_branches);

  // ---- removal; best effort: every failure is logged, none is returned ----
  // Each repository's worktree (a link only as a link, never what it points
  // to), then the directory when the managed-directory guard lets it.
  static awaitable<WorkspaceResult<void>> cleanup_workspace(fs::path workspace_dir,
                                                            std::vector<db::models::Repo> repos);
  // Removes the directories under the default and the configured base
  // directory that no workspace names, unless the clean-up is switched off.
  static awaitable<void> cleanup_orphan_workspaces(db::Pool pool);
  static awaitable<void> cleanup_orphans_in_directory(db::Pool pool, fs::path base_dir);
  // Removes a directory no workspace names: its worktrees, then the rest.
  static awaitable<WorkspaceResult<void>> cleanup_workspace_without_repos(fs::path dir);

  // Puts back single-repository workspaces whose move into the new layout a
  // crash cut short (a "<dir>-migrating" folder beside the directory a
  // workspace names): the worktree moves into its entry, files and all.
  // Meant for start-up, before the orphan scan, under the default and the
  // configured base directory. Failures are logged and leave the folder.
  static awaitable<void> restore_interrupted_migrations(db::Pool pool);
  static awaitable<void> restore_interrupted_migrations_in(db::Pool pool, fs::path base_dir);
  // The folder the old layout's worktree passes through: "<dir>-migrating".
  static fs::path migrating_path(fs::path workspace_dir);
  // Whether `dir` is the "-migrating" folder of a directory a workspace names
  // (or the database could not say): the orphan scan keeps it.
  static bool is_migration_of_named_workspace(const db::Pool& pool, const fs::path& dir);

  // The entry path of a repository name inside the workspace directory; a
  // name that is empty, "." or "..", or holds "/" or NUL is refused.
  static WorkspaceResult<fs::path> entry_path(const fs::path& workspace_dir, std::string_view repo_name);

 private:
  static awaitable<WorkspaceResult<bool>> migrate_legacy_worktree(fs::path workspace_dir, db::models::Repo repo);
};

}  // namespace zq::services::workspace_manager
