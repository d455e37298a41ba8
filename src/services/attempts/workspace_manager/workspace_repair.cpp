// Turning a linked repository into a worktree, and repairing a workspace
// directory entry by entry to match the recorded statuses.
#include <spdlog/spdlog.h>

#include "services/attempts/workspace_manager/workspace_jobs.h"
#include "services/attempts/worktree_manager/worktree_manager.h"

namespace zq::services::workspace_manager {
namespace {

using db::models::WorktreeStatus;
using worktree_manager::WorktreeManager;

const char* status_text(WorktreeStatus status) { return status == WorktreeStatus::reference ? "Reference" : "Active"; }

}  // namespace

// Three steps in order: keep an entry that already is a worktree, remove whatever else stands
// there, then have WorktreeManager build the worktree at the same path. A repeated call after
// success stops at the first step.
awaitable<WorkspaceResult<void>> WorkspaceManager::activate_repo(fs::path workspace_dir, db::models::Repo repo,
                                                                 std::string branch_name, std::string target_branch) {
  auto entry_or = entry_path(workspace_dir, repo.name);
  if (!entry_or) co_return std::unexpected(entry_or.error());
  const fs::path entry = *entry_or;
  spdlog::info("Activating repo '{}': replacing symlink with worktree at {}", repo.name, entry.string());

  // The link test comes first so that a link never passes for an active worktree, whatever the
  // directory behind it contains.
  if (!detail::is_link(entry) && detail::exists(entry) && detail::has_git_file(entry)) {
    spdlog::info("Repo '{}' already appears to be an active worktree", repo.name);
    co_return WorkspaceResult<void>{};
  }
  auto remove = detail::fs_job([&] { return detail::remove_entry(entry); });
  auto removed = co_await std::move(remove);
  if (!removed) co_return removed;

  // The final true makes create_worktree create branch_name from target_branch first. If the
  // branch already exists it is used as it stands, so its commits survive a reactivation.
  auto create = WorktreeManager::create_worktree(repo.path, branch_name, entry, target_branch, true);
  auto created = co_await std::move(create);
  if (!created) co_return std::unexpected(WorkspaceError::from_worktree(std::move(created.error())));
  spdlog::info("Successfully activated repo '{}'", repo.name);
  co_return WorkspaceResult<void>{};
}

awaitable<WorkspaceResult<void>> WorkspaceManager::ensure_workspace_exists_with_status(
    fs::path workspace_dir, std::vector<db::models::Repo> repos, std::string branch_name,
    std::map<utils::Uuid, WorktreeStatus> statuses, std::map<utils::Uuid, std::string> target_branches) {
  if (repos.empty()) co_return std::unexpected(WorkspaceError::no_repositories());
  std::vector<const db::models::Repo*> named;
  for (const auto& repo : repos) named.push_back(&repo);
  // The loop below joins repo.name to workspace_dir directly, without entry_path, so the names
  // have to pass this check before any path is built from them.
  if (auto names = detail::check_repo_names(named); !names) co_return std::unexpected(names.error());

  if (repos.size() == 1) {
    auto migrate = migrate_legacy_worktree(workspace_dir, repos.front());
    auto migrated = co_await std::move(migrate);
    if (!migrated) co_return std::unexpected(migrated.error());
    // A true result ends the repair here; false means there was nothing to migrate and the normal
    // pass goes on.
    if (*migrated) co_return WorkspaceResult<void>{};
  }
  if (!detail::exists(workspace_dir)) {
    auto mkdir = detail::create_dir_all(workspace_dir);
    auto made = co_await std::move(mkdir);
    if (!made) co_return made;
  }

  for (const auto& repo : repos) {
    const fs::path entry = workspace_dir / repo.name;
    const auto known = statuses.find(repo.id);
    // A repo with no recorded status counts as active, so with an empty statuses map each repo
    // that has git content gets a worktree.
    const WorktreeStatus status = known == statuses.end() ? WorktreeStatus::active : known->second;
    spdlog::debug("Ensuring repo '{}' at {} (status: {})", repo.name, entry.string(), status_text(status));
    const auto target = target_branches.find(repo.id);
    // Without a recorded target this stays empty, and a missing branch is then recreated from HEAD
    // further down in create_worktree_with_retry.
    const std::optional<std::string> target_branch =
        target == target_branches.end() ? std::nullopt : std::optional(target->second);

    auto content = detail::has_git_content(repo.path);
    const bool git_content = co_await std::move(content);
    bool as_worktree = false;
    bool relink = false;
    // The recorded status decides only for sources with git content; other sources can only be
    // linked. For example, status Reference with a .git file in the entry gives as_worktree, while
    // the same status with no entry gives relink.
    if (git_content && status == WorktreeStatus::active) {
      as_worktree = true;
    } else if (git_content) {
      if (detail::is_link(entry)) {
        // a reference entry as it should be
      } else if (!detail::exists(entry)) {
        relink = true;
      } else if (detail::has_git_file(entry)) {
        spdlog::warn("Repo '{}' has DB status Reference but filesystem shows a completed worktree. Treating as "
                     "Active to avoid data loss.",
                     repo.name);
        as_worktree = true;
      } else {
        spdlog::warn("Repo '{}' has DB status Reference but found a broken directory (no .git marker). Cleaning up "
                     "and restoring symlink.",
                     repo.name);
        relink = true;
      }
    } else {
      relink = !detail::exists(entry) || !detail::is_link(entry);
    }

    // With neither flag set the entry is already a correct link and is left untouched. A failure
    // returns at once, so repos earlier in the list keep their repaired entries and later ones are
    // not visited.
    if (as_worktree) {
      auto op = WorktreeManager::ensure_worktree_exists(repo.path, branch_name, entry, target_branch);
      auto ensured = co_await std::move(op);
      if (!ensured) co_return std::unexpected(WorkspaceError::from_worktree(std::move(ensured.error())));
    } else if (relink) {
      auto op = link_source_dir(repo.path, entry);
      auto linked = co_await std::move(op);
      if (!linked) co_return linked;
    }
  }
  co_return WorkspaceResult<void>{};
}

}  // namespace zq::services::workspace_manager
