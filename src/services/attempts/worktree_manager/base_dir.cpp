// The worktree base directories, the start-up override and the per-path locks.
#include <memory>
#include <mutex>

#include "services/attempts/worktree_manager/worktree_jobs.h"
#include "utils/fs/path.h"

namespace zq::services::worktree_manager {
namespace {

// One instance serves the whole process; dir is read and written only with mutex held.
struct Override {
  std::mutex mutex;
  std::optional<fs::path> dir;  // set once
};

Override& workspace_dir_override() {
  static Override cell;
  return cell;
}

}  // namespace

// The first call wins and later ones are ignored without notice: after "/a" and then "/b", the
// base directory is "/a/.zelqo-workspaces".
void WorktreeManager::set_workspace_dir_override(const fs::path& dir) {
  auto& cell = workspace_dir_override();
  std::lock_guard lock(cell.mutex);
  if (!cell.dir) cell.dir = dir;
}

WorktreeResult<fs::path> WorktreeManager::get_default_worktree_base_dir() {
  auto temp = utils::get_zelqo_temp_dir();
  if (!temp) return std::unexpected(WorktreeError::io_error(temp.error()));
  return *temp / "worktrees";
}

WorktreeResult<fs::path> WorktreeManager::get_worktree_base_dir() {
  {
    // The inner block releases the mutex before the default directory is looked up.
    auto& cell = workspace_dir_override();
    std::lock_guard lock(cell.mutex);
    if (cell.dir) return *cell.dir / ".zelqo-workspaces";
  }
  return get_default_worktree_base_dir();
}

namespace detail {

// The lock lasts as long as the returned guard, so the caller must keep it in a named variable
// until its work on the path is done.
awaitable<utils::PathKeyedAsyncMutex::Guard> lock_worktree_path(std::string key) {
  auto op = utils::directory_locks().lock(std::move(key));
  auto guard = co_await std::move(op);
  co_return guard;
}

// The error_code overload does not throw on a failed lookup but yields false. Links are followed,
// so a dangling link counts as absent.
bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace detail
}  // namespace zq::services::worktree_manager
