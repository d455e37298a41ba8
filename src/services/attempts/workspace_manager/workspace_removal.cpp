// Removing workspace directories: a known workspace with its repositories,
// and the orphans under the base directories that no workspace names.
#include <spdlog/spdlog.h>

#include "db/models/workspace.h"
#include "services/attempts/workspace_manager/workspace_jobs.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::services::workspace_manager {
namespace {

using worktree_manager::WorktreeCleanup;
using worktree_manager::WorktreeManager;

// Deletes the tree at `dir` (a final link only as a link).
awaitable<WorkspaceResult<void>> remove_tree(fs::path dir) {
  auto job = detail::fs_job([&]() -> WorkspaceResult<void> {
    std::error_code ec;
    // A path that is already gone counts as removed: remove_all reports no error for it.
    fs::remove_all(dir, ec);
    if (ec) return std::unexpected(WorkspaceError::io(ec));
    return {};
  });
  auto removed = co_await std::move(job);
  co_return removed;
}

// The directory's entries, or the error that kept it from being listed.
struct Listing {
  std::vector<fs::path> entries;
  std::optional<std::error_code> error;  // listing failed before the first entry
  std::optional<std::error_code> entry_error;  // an entry could not be read; the rest were skipped
};

// Gathers the paths before a caller deletes anything, so that no iterator is open on a directory
// while it is being emptied. An error partway keeps the entries read so far, and callers still
// work through them.
Listing list_dir(const fs::path& dir) {
  Listing listing;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    listing.error = ec;
    return listing;
  }
  for (const fs::directory_iterator end; it != end;) {
    listing.entries.push_back(it->path());
    it.increment(ec);
    if (ec) {
      listing.entry_error = ec;
      break;
    }
  }
  return listing;
}

awaitable<Listing> list_dir_job(fs::path dir) {
  auto job = utils::run_blocking([&] { return list_dir(dir); });
  // An exception from the listing becomes an ordinary error, with a general I/O code since it
  // brings none of its own. Callers thus have a single failure to handle: the orphan scan stops,
  // and the removal of a single orphan tries to delete it unread.
  try {
    auto listing = co_await std::move(job);
    co_return listing;
  } catch (const std::exception&) {
    Listing failed;
    failed.error = std::make_error_code(std::errc::io_error);
    co_return failed;
  }
}

// The orphan check looks this text up among the stored container_ref values. A named directory
// whose text came out differently would pass for an orphan and be deleted.
std::string path_text(const fs::path& p) { return utils::utf8_lossy(p.native()); }

}  // namespace

bool worktree_cleanup_disabled() {
  // Being set is what counts, not the content: "0", "false" and the empty text all switch the
  // clean-up off. A value that is not valid UTF-8 is treated as if the variable were not set.
  const auto value = utils::env::get("DISABLE_WORKTREE_CLEANUP");
  return value && utils::is_valid_utf8(*value);
}

// The result is success on every path shown here; skipped repositories, a refused directory and
// failed deletions show up in the log. Callers that must know whether the directory is gone have
// to look for themselves.
awaitable<WorkspaceResult<void>> WorkspaceManager::cleanup_workspace(fs::path workspace_dir,
                                                                     std::vector<db::models::Repo> repos) {
  spdlog::info("Cleaning up workspace at {}", workspace_dir.string());
  std::vector<WorktreeCleanup> worktrees;
  for (const auto& repo : repos) {
    auto entry = entry_path(workspace_dir, repo.name);
    // A name that gives no valid entry path is passed over, and the remaining repositories are
    // still cleaned up.
    if (!entry) {
      spdlog::warn("Skipping repo '{}' during cleanup: {}", repo.name, entry.error().to_string());
      continue;
    }
    // Links are taken out here and kept from the batch, which is for worktrees: what lies behind a
    // link is the user's own source directory.
    if (!detail::is_link(*entry)) {
      worktrees.push_back({*entry, fs::path(repo.path)});
      continue;
    }
    // The job refers to entry, which lives in this loop pass; awaiting it before the next pass
    // keeps that reference valid.
    auto unlink = detail::fs_job([&]() -> WorkspaceResult<void> {
      std::error_code ec;
      fs::remove(*entry, ec);  // the link itself; its source stays
      if (ec) return std::unexpected(WorkspaceError::io(ec));
      return {};
    });
    auto unlinked = co_await std::move(unlink);
    if (!unlinked) spdlog::debug("Could not remove symlink for repo '{}': {}", repo.name, unlinked.error().to_string());
  }
  // Runs before the directory is deleted, so the worktrees are dealt with through their
  // repositories while they are still on disk, and git does not keep them registered.
  if (!worktrees.empty()) {
    auto batch = WorktreeManager::batch_cleanup_worktrees(std::move(worktrees));
    co_await std::move(batch);
  }

  auto look = utils::run_blocking([&] { return detail::exists(workspace_dir); });
  if (!co_await std::move(look)) co_return WorkspaceResult<void>{};
  // A directory outside the managed ones stays, with a warning, and the call still succeeds.
  // cleanup_workspace_without_repos answers the same refusal with an error.
  if (auto managed = utils::assert_in_zelqo_managed_dir(workspace_dir); !managed) {
    spdlog::warn("{}", managed.error());
    co_return WorkspaceResult<void>{};
  }
  auto remove = remove_tree(workspace_dir);
  if (auto removed = co_await std::move(remove); !removed)
    spdlog::debug("Could not remove workspace directory {}: {}", workspace_dir.string(), removed.error().to_string());
  co_return WorkspaceResult<void>{};
}

awaitable<void> WorkspaceManager::cleanup_orphan_workspaces(db::Pool pool) {
  if (worktree_cleanup_disabled()) {
    spdlog::info("Orphan workspace cleanup is disabled via DISABLE_WORKTREE_CLEANUP environment variable");
    co_return;
  }
  // A default directory that cannot be determined costs just its own scan; the configured one
  // below is still handled.
  auto default_dir = WorktreeManager::get_default_worktree_base_dir();
  if (default_dir) {
    auto scan = cleanup_orphans_in_directory(pool, *default_dir);
    co_await std::move(scan);
  } else {
    spdlog::warn("Skipping orphan cleanup of the default workspace directory: {}", default_dir.error().to_string());
  }
  auto current = WorktreeManager::get_worktree_base_dir();
  // Equal paths mean the first scan has already covered this directory.
  if (current && (!default_dir || *current != *default_dir)) {
    auto scan = cleanup_orphans_in_directory(pool, *current);
    co_await std::move(scan);
  }
}

awaitable<void> WorkspaceManager::cleanup_orphans_in_directory(db::Pool pool, fs::path base_dir) {
  auto look = utils::run_blocking([&] { return detail::exists(base_dir); });
  if (!co_await std::move(look)) {
    spdlog::debug("Workspace base directory {} does not exist, skipping orphan cleanup", base_dir.string());
    co_return;
  }
  auto list = list_dir_job(base_dir);
  const Listing listing = co_await std::move(list);
  if (listing.error) {
    spdlog::error("Failed to read workspace base directory {}: {}", base_dir.string(), listing.error->message());
    co_return;
  }
  for (const auto& path : listing.entries) {
    // A directory is removed only once the database confirmed that no
    // workspace names it; a failed query keeps it.
    auto check = utils::run_blocking([&] {
      std::error_code ec;
      if (!fs::is_directory(path, ec)) return false;
      auto named = db::models::Workspace::container_ref_exists(pool, path_text(path));
      return named && !*named && !is_migration_of_named_workspace(pool, path);
    });
    if (!co_await std::move(check)) continue;
    spdlog::info("Found orphaned workspace: {}", path.string());
    auto cleanup = cleanup_workspace_without_repos(path);
    // A failure is logged and the scan goes on with the next entry.
    if (auto cleaned = co_await std::move(cleanup); cleaned)
      spdlog::info("Successfully removed orphaned workspace: {}", path.string());
    else
      spdlog::error("Failed to remove orphaned workspace {}: {}", path.string(), cleaned.error().to_string());
  }
  if (listing.entry_error) spdlog::warn("Failed to read directory entry: {}", listing.entry_error->message());
}

awaitable<WorkspaceResult<void>> WorkspaceManager::cleanup_workspace_without_repos(fs::path dir) {
  spdlog::info("Cleaning up orphaned workspace at {}", dir.string());
  // Comes before the listing, so that nothing under a refused directory is touched.
  if (auto managed = utils::assert_in_zelqo_managed_dir(dir); !managed)
    co_return std::unexpected(WorkspaceError::invalid_path(managed.error()));

  auto list = list_dir_job(dir);
  const Listing listing = co_await std::move(list);
  if (listing.error) {
    spdlog::debug("Cannot read workspace directory {}, attempting direct removal: {}", dir.string(),
                  listing.error->message());
    // Without a listing the worktrees inside cannot be cleaned up one by one, so the whole tree
    // goes at once. Here an error from the deletion is returned to the caller.
    auto remove = remove_tree(dir);
    auto removed = co_await std::move(remove);
    co_return removed;
  }
  for (const auto& path : listing.entries) {
    auto look = utils::run_blocking([&] {
      std::error_code ec;
      return fs::is_directory(path, ec);
    });
    if (!co_await std::move(look)) continue;
    // The repositories are unknown here, so each subdirectory is offered as a possible worktree.
    // One that fails is just a warning, since the deletion of the whole tree follows anyway.
    auto suspected = WorktreeManager::cleanup_suspected_worktree(path);
    if (auto cleaned = co_await std::move(suspected); !cleaned)
      spdlog::warn("Failed to cleanup suspected worktree: {}", cleaned.error().to_string());
  }

  auto look = utils::run_blocking([&] { return detail::exists(dir); });
  if (!co_await std::move(look)) co_return WorkspaceResult<void>{};
  auto remove = remove_tree(dir);
  if (auto removed = co_await std::move(remove); !removed)
    spdlog::debug("Could not remove workspace directory {}: {}", dir.string(), removed.error().to_string());
  co_return WorkspaceResult<void>{};
}

}  // namespace zq::services::workspace_manager
