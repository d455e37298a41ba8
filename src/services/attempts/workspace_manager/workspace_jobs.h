// What the workspace manager's files share: file-system jobs on the blocking
// pool, file-type tests, and the check of a workspace's repository names.
// Included only by this folder's .cpp files.
#pragma once

#include <exception>
#include <functional>
#include <span>
#include <type_traits>

#include "services/attempts/workspace_manager/workspace_manager.h"
#include "utils/async/runtime.h"

namespace zq::services::workspace_manager::detail {

// Runs `work` (returning a WorkspaceResult) on the blocking pool; a job that
// cannot be joined becomes the I/O error "background task failed".
template <class F>
awaitable<std::invoke_result_t<F>> fs_job(F work) {
  auto op = utils::run_blocking(std::move(work));
  try {
    auto result = co_await std::move(op);
    co_return result;
  } catch (const std::exception&) {
    co_return std::unexpected(WorkspaceError::background_task_failed());
  }
}

awaitable<WorkspaceResult<void>> create_dir_all(fs::path dir);

// Whether the repository has git content, asked on the blocking pool.
awaitable<bool> has_git_content(fs::path repo_path);

bool exists(const fs::path& p);  // links followed: a dangling link is nothing
bool is_link(const fs::path& p);
bool has_git_file(const fs::path& dir);  // a worktree: its ".git" is a file

// Deletes what is at a workspace entry: a link or file as it is, a directory
// tree only once the managed-directory guard lets it.
WorkspaceResult<void> remove_entry(const fs::path& entry);

// Some repositories, and their names make entries (see check_repo_names).
WorkspaceResult<void> check_inputs(const std::vector<RepoWorkspaceInput>& inputs);
// Every name makes an entry path, and no two are the same.
WorkspaceResult<void> check_repo_names(std::span<const db::models::Repo* const> repos);

// A worktree of `repo_path` moved from one path to another.
using WorktreeMove = std::function<awaitable<WorkspaceResult<void>>(fs::path repo_path, fs::path from, fs::path to)>;
awaitable<WorkspaceResult<void>> move_worktree(fs::path repo_path, fs::path from, fs::path to);

// The old layout's worktree moved into its entry through a "-migrating"
// folder; false when the directory is not of the old layout. A failure after
// the first move undoes the moves made. Each move goes through `mover`, so a
// test can fail one.
awaitable<WorkspaceResult<bool>> migrate_legacy_worktree(fs::path workspace_dir, db::models::Repo repo,
                                                         WorktreeMove mover);

}  // namespace zq::services::workspace_manager::detail
