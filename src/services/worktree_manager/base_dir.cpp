// The worktree base directories, the start-up override and the per-path locks.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "services/worktree_manager/worktree_jobs.h"
#include "utils/path.h"

namespace zq::services::worktree_manager {
namespace {

struct Override {
  std::mutex mutex;
  std::optional<fs::path> dir;  // set once
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe;
// the mutex then guards the value itself.
Override& workspace_dir_override() {
  static Override cell;
  return cell;
}

}  // namespace

void WorktreeManager::set_workspace_dir_override(const fs::path& dir) {
  auto& cell = workspace_dir_override();
  std::lock_guard lock(cell.mutex);
  // The first call wins, and a later directory is ignored without notice.
  if (!cell.dir) cell.dir = dir;
}

WorktreeResult<fs::path> WorktreeManager::get_default_worktree_base_dir() {
  auto temp = utils::get_zelqo_temp_dir();
  if (!temp) return std::unexpected(WorktreeError::io_error(temp.error()));
  return *temp / "worktrees";
}

WorktreeResult<fs::path> WorktreeManager::get_worktree_base_dir() {
  {
    auto& cell = workspace_dir_override();
    std::lock_guard lock(cell.mutex);
    // An override of /data gives /data/.zelqo-workspaces; the temp directory is then not asked for
    // at all.
    if (cell.dir) return *cell.dir / ".zelqo-workspaces";
  }
  return get_default_worktree_base_dir();
}

namespace detail {
namespace {

struct LockMap {
  std::mutex mutex;  // held for one lookup or insert
  // Entries are not erased, so equal keys keep getting the same mutex. Keys compare as text: two
  // spellings of one path lock separately.
  std::unordered_map<std::string, std::shared_ptr<utils::AsyncMutex>> locks;
};

std::shared_ptr<utils::AsyncMutex> path_mutex(const std::string& key) {
  static LockMap map;
  std::lock_guard lock(map.mutex);
  auto& slot = map.locks[key];
  if (!slot) slot = std::make_shared<utils::AsyncMutex>();
  return slot;
}

}  // namespace

awaitable<utils::AsyncMutex::Guard> lock_worktree_path(std::string key) {
  // The map's mutex is already released here, so waiting for one path does not hold up lookups for
  // others.
  const auto mutex = path_mutex(key);
  auto op = mutex->lock();
  auto guard = co_await std::move(op);
  co_return guard;
}

bool exists(const fs::path& p) {
  std::error_code ec;
  // The error_code overload reports failure as false instead of throwing.
  return fs::exists(p, ec);
}

}  // namespace detail
}  // namespace zq::services::worktree_manager
