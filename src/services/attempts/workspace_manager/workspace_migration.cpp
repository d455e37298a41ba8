// Moving a single-repository workspace of the old layout (the directory is
// the worktree) into its entry, undoing the moves made when a later step
// fails, and putting back at start-up a move a crash cut short.
#include <spdlog/spdlog.h>

#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "services/attempts/workspace_manager/workspace_jobs.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::services::workspace_manager {
namespace {

using worktree_manager::WorktreeManager;

// Shared by migrating_path, which appends it, and by the two functions that strip it to find the
// workspace again. A changed value would no longer match folders already on disk under the present
// suffix.
constexpr std::string_view kMigratingSuffix = "-migrating";

// Puts the worktree back where it started: the emptied directory made for the
// new layout gives way to it again. Failures are logged; the worktree then
// stays in the "-migrating" folder, which the start-up restoration picks up.
awaitable<void> undo_migration(fs::path repo_path, fs::path workspace_dir, fs::path temp, detail::WorktreeMove mover) {
  // The move back needs its target path free, so this step goes first. fs::remove refuses a
  // directory with anything in it; the move is then skipped and the worktree stays in temp, with
  // nothing overwritten. A directory that was never made, because creating it was the step that
  // failed, is no error here.
  auto clear = detail::fs_job([&]() -> WorkspaceResult<void> {
    std::error_code ec;
    fs::remove(workspace_dir, ec);  // only ever the empty directory made here
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(WorkspaceError::io(ec));
    return {};
  });
  auto cleared = co_await std::move(clear);
  if (cleared) {
    auto back = mover(repo_path, temp, workspace_dir);
    cleared = co_await std::move(back);
  }
  if (!cleared) {
    spdlog::error("Failed to move the worktree at {} back to {}: {}", temp.string(), workspace_dir.string(),
                  cleared.error().to_string());
    co_return;
  }
  spdlog::info("Moved the worktree back to {}", workspace_dir.string());
}

// A workspace whose worktree a crash left in its "-migrating" folder.
struct Interrupted {
  // For a workspace at /b/ws, temp is /b/ws-migrating and workspace_dir is /b/ws, which need not
  // exist: the crash may have come before or after it was made again.
  fs::path temp;
  fs::path workspace_dir;
  db::models::Repo repo;
};

// Used for the lookup as well as the comparison with container_ref, so both see the same text.
// Bytes that are not valid UTF-8 are replaced, so the result is for matching and not for opening
// files.
std::string migration_path_text(const fs::path& p) { return utils::utf8_lossy(p.native()); }

// The single repository of the workspace whose directory is `dir`, if any.
std::optional<db::models::Repo> only_repo_of(const db::Pool& pool, const fs::path& dir) {
  auto owner = db::models::Workspace::resolve_container_ref(pool, migration_path_text(dir));
  if (!owner) return std::nullopt;
  auto workspace = db::models::Workspace::find_by_id(pool, owner->workspace_id);
  // The row must carry exactly this directory as its container_ref, whatever resolve_container_ref
  // matched on. A failed query and a missing row end the same way, with no repository.
  if (!workspace || !*workspace || (*workspace)->container_ref != migration_path_text(dir)) return std::nullopt;
  auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, owner->workspace_id);
  // In the old layout the directory is the worktree of one repository, so with none or several
  // there is no telling which entry the folder belongs in.
  if (!repos || repos->size() != 1) return std::nullopt;
  return std::move(repos->front());
}

std::vector<Interrupted> find_interrupted(const db::Pool& pool, const fs::path& base_dir) {
  std::vector<Interrupted> found;
  std::error_code ec;
  // If the directory cannot be opened, ec is set, the loop body does not run and the warning after
  // it reports why. An error midway ends the loop too, but what was found until then is still
  // returned.
  fs::directory_iterator it(base_dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path temp = it->path();
    const std::string name = temp.filename().string();
    // Something must stand before the suffix: "ws-migrating" has 12 characters against the
    // suffix's 10 and gives "ws", while a folder named just "-migrating" is passed over because it
    // would give an empty name.
    if (name.size() <= kMigratingSuffix.size() || !name.ends_with(kMigratingSuffix)) continue;
    // Kept apart from ec, which steers the loop: a single entry whose type cannot be read is
    // skipped without ending the scan.
    std::error_code kind;
    // A worktree has a git file at its top, so a folder without one is not taken for an
    // interrupted move, and a link is not followed to find one.
    if (fs::is_symlink(temp, kind) || !fs::is_directory(temp, kind) || !detail::has_git_file(temp)) continue;
    const fs::path dir = base_dir / name.substr(0, name.size() - kMigratingSuffix.size());
    auto repo = only_repo_of(pool, dir);
    if (!repo) {
      spdlog::warn("Leaving {}: no single-repository workspace names {}", temp.string(), dir.string());
      continue;
    }
    found.push_back({temp, dir, std::move(*repo)});
  }
  if (ec) spdlog::warn("Failed to read workspace base directory {}: {}", base_dir.string(), ec.message());
  return found;
}

// Finishes the migration forwards, from temp into the entry, instead of returning to the old
// layout. Failures are logged and not passed on, and the worktree is then left in temp, where the
// next scan finds it again.
awaitable<void> restore_migration(Interrupted interrupted) {
  auto entry = WorkspaceManager::entry_path(interrupted.workspace_dir, interrupted.repo.name);
  if (!entry) co_return;
  // An entry that already exists may hold other work, so nothing is moved onto it and the folder
  // is left for someone to look at.
  auto look = utils::run_blocking([&] { return detail::exists(*entry); });
  if (co_await std::move(look)) {
    spdlog::error("Cannot restore the worktree at {}: {} already exists", interrupted.temp.string(), entry->string());
    co_return;
  }
  auto mkdir = detail::create_dir_all(interrupted.workspace_dir);
  auto made = co_await std::move(mkdir);
  // From here made carries the outcome of both steps, so the block below reports a failed
  // directory and a failed move alike.
  if (made) {
    auto into = WorktreeManager::move_worktree(interrupted.repo.path, interrupted.temp, *entry);
    if (auto moved = co_await std::move(into); !moved)
      made = std::unexpected(WorkspaceError::from_worktree(std::move(moved.error())));
  }
  if (!made) {
    spdlog::error("Failed to restore the worktree at {} to {}: {}", interrupted.temp.string(), entry->string(),
                  made.error().to_string());
    co_return;
  }
  spdlog::info("Restored the interrupted migration of {} to {}", interrupted.workspace_dir.string(), entry->string());
}

}  // namespace

fs::path WorkspaceManager::migrating_path(fs::path workspace_dir) {
  // A trailing slash leaves the path without a file name: "/b/ws/" becomes "/b/ws" and then
  // "/b/ws-migrating". The result is a sibling of the workspace, which is why a scan of the base
  // directory comes across it.
  if (!workspace_dir.has_filename()) workspace_dir = workspace_dir.parent_path();
  // Still no name means a root such as "/", which has no sibling, so the folder goes inside it.
  if (!workspace_dir.has_filename()) return workspace_dir / kMigratingSuffix;
  return workspace_dir.parent_path() / (workspace_dir.filename().string() + std::string(kMigratingSuffix));
}

// The orphan clean-up asks this before deleting, since a "-migrating" folder has no workspace row
// under its own path. It looks at the name and the owner's row alone, not at the git file or the
// number of repositories, so it also keeps folders that the restoration leaves where they are.
bool WorkspaceManager::is_migration_of_named_workspace(const db::Pool& pool, const fs::path& dir) {
  const std::string name = dir.filename().string();
  if (name.size() <= kMigratingSuffix.size() || !name.ends_with(kMigratingSuffix)) return false;
  const fs::path owner = dir.parent_path() / name.substr(0, name.size() - kMigratingSuffix.size());
  auto named = db::models::Workspace::container_ref_exists(pool, migration_path_text(owner));
  return !named || *named;  // a failed query keeps the folder too
}

awaitable<WorkspaceResult<bool>> WorkspaceManager::migrate_legacy_worktree(fs::path workspace_dir,
                                                                           db::models::Repo repo) {
  // The mover is handed down so that the moves there and the undo go through the same function.
  auto migrating = detail::migrate_legacy_worktree(std::move(workspace_dir), std::move(repo), &detail::move_worktree);
  co_return co_await std::move(migrating);
}

awaitable<void> WorkspaceManager::restore_interrupted_migrations(db::Pool pool) {
  auto default_dir = WorktreeManager::get_default_worktree_base_dir();
  if (default_dir) {
    auto scan = restore_interrupted_migrations_in(pool, *default_dir);
    co_await std::move(scan);
  }
  auto current = WorktreeManager::get_worktree_base_dir();
  // The two are often the same directory, which is then scanned once. If the default could not be
  // determined, the current one is still scanned.
  if (current && (!default_dir || *current != *default_dir)) {
    auto scan = restore_interrupted_migrations_in(pool, *current);
    co_await std::move(scan);
  }
}

awaitable<void> WorkspaceManager::restore_interrupted_migrations_in(db::Pool pool, fs::path base_dir) {
  auto finding = utils::run_blocking([&] { return find_interrupted(pool, base_dir); });
  auto found = co_await std::move(finding);
  // One after the other; a workspace that cannot be restored is logged by restore_migration and
  // does not hold up the next.
  for (auto& interrupted : found) {
    auto restoring = restore_migration(std::move(interrupted));
    co_await std::move(restoring);
  }
}

namespace detail {

awaitable<WorkspaceResult<void>> move_worktree(fs::path repo_path, fs::path from, fs::path to) {
  auto op = WorktreeManager::move_worktree(std::move(repo_path), std::move(from), std::move(to));
  auto moved = co_await std::move(op);
  if (!moved) co_return std::unexpected(WorkspaceError::from_worktree(std::move(moved.error())));
  co_return WorkspaceResult<void>{};
}

awaitable<WorkspaceResult<bool>> migrate_legacy_worktree(fs::path workspace_dir, db::models::Repo repo,
                                                         WorktreeMove mover) {
  const fs::path entry = workspace_dir / repo.name;
  // False means there was nothing to migrate, which is not an error. An existing entry of the
  // repository's name counts as such too, so a second call after a successful migration changes
  // nothing.
  if (!detail::exists(workspace_dir) || !detail::has_git_file(workspace_dir) || detail::exists(entry)) co_return false;
  spdlog::info("Detected legacy worktree at {}, migrating to new layout", workspace_dir.string());
  const fs::path temp = WorkspaceManager::migrating_path(workspace_dir);
  const fs::path repo_path = repo.path;

  // A directory cannot be moved into itself, hence two moves: /b/ws goes to /b/ws-migrating, /b/ws
  // is made anew, and the worktree then goes to /b/ws/app for a repository named "app".
  auto away = mover(repo_path, workspace_dir, temp);
  auto moved_away = co_await std::move(away);
  // Nothing has been made yet at this point, so there is nothing to undo.
  if (!moved_away) co_return std::unexpected(std::move(moved_away.error()));
  // From the first move until the second is done the worktree lives in temp alone; a crash in
  // between is what restore_interrupted_migrations repairs.
  auto mkdir = detail::create_dir_all(workspace_dir);
  auto step = co_await std::move(mkdir);
  if (step) {
    auto into = mover(repo_path, temp, entry);
    step = co_await std::move(into);
  }
  if (!step) {
    spdlog::error("Migrating {} failed, moving it back: {}", workspace_dir.string(), step.error().to_string());
    // Awaited before returning, so the caller gets its answer once the worktree is back or the
    // attempt has failed. The caller receives the error of the failed step; one from the undo
    // appears in the log.
    auto undoing = undo_migration(repo_path, workspace_dir, temp, std::move(mover));
    co_await std::move(undoing);
    co_return std::unexpected(std::move(step.error()));
  }
  // The worktree has already left temp, so this clears a remainder, if any, and just inside a
  // managed directory. Its errors are dropped because the migration itself has succeeded.
  auto leftover = detail::fs_job([&]() -> WorkspaceResult<void> {
    std::error_code ec;
    if (fs::exists(temp, ec) && utils::assert_in_zelqo_managed_dir(temp)) fs::remove_all(temp, ec);
    return {};
  });
  co_await std::move(leftover);
  spdlog::info("Successfully migrated legacy worktree to {}", entry.string());
  co_return true;
}

}  // namespace detail

}  // namespace zq::services::workspace_manager
