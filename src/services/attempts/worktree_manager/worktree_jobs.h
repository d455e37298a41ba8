// What the worktree manager's files share: the per-path creation lock, blocking
// jobs whose failure to complete becomes TaskJoin, and path texts for logs and
// lock keys. Included only by this folder's .cpp files.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "services/attempts/worktree_manager/worktree_manager.h"
#include "utils/async/keyed_async_mutex.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::worktree_manager::detail {

// The path as text, invalid UTF-8 replaced: the lock key and the log text.
inline std::string path_text(const fs::path& p) { return utils::utf8_lossy(p.native()); }

// Waits for the right to work on the worktree path with this text; the guard
// gives it back; the key is held in the process-wide utils::directory_locks().
awaitable<utils::PathKeyedAsyncMutex::Guard> lock_worktree_path(std::string key);

// Runs `work` (returning a WorktreeResult) on the blocking pool.
template <class F>
awaitable<std::invoke_result_t<F>> blocking_job(F work) {
  auto op = utils::run_blocking(std::move(work));
  try {
    auto result = co_await std::move(op);
    co_return result;
  } catch (const std::exception& e) {
    co_return std::unexpected(WorktreeError::task_join(e.what()));
  }
}

// Deletes the directory tree at `path` once the managed-directory guard lets it.
WorktreeResult<void> remove_managed_tree(const fs::path& path);

// Whether anything is at the path, links followed; false when it cannot be looked at.
bool exists(const fs::path& p);

}  // namespace zq::services::worktree_manager::detail
