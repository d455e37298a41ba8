// The directory watcher: debounced batches of file-system events under one
// tree (in practice a git worktree), without what the repository ignores or
// the always-skipped directories, watched with as few operating-system
// watches as the ignored directories allow. Used by the live diff stream.
//
// Threads: the platform watcher's own thread debounces and feeds an inner
// channel; one detached thread per watcher keeps the watches up to date and
// forwards filtered batches to the caller's channel. Both channels hold 64
// batches and block when full. The thread takes the platform watcher's lock
// and then the WatchedDirs lock for one batch's maintenance. It ends when the
// caller drops the watcher handle or the receiver.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>

#include "services/files/filesystem_watcher/events.h"
#include "services/files/filesystem_watcher/filesystem_watcher_error.h"
#include "services/files/filesystem_watcher/platform_watcher.h"
#include "utils/async/bounded_channel.h"

namespace zq::services::filesystem_watcher {

inline constexpr std::size_t kBatchChannelCapacity = 64;
inline constexpr std::chrono::milliseconds kDebounceWindow{200};

struct LockedWatcher {
  std::mutex mutex;  // taken before the WatchedDirs lock
  std::unique_ptr<PlatformWatcher> watcher;
};
// Shared with the watcher's thread, which holds it only weakly: dropping the
// caller's handle stops the platform watcher.
using WatcherHandle = std::shared_ptr<LockedWatcher>;

struct AsyncWatcher {
  WatcherHandle watcher;
  utils::BoundedReceiver<EventBatch> events;
  std::filesystem::path root;  // canonical; event paths are given below it
};

// Builds the ignore matcher, plans and makes the initial watches and starts
// the thread; blocks on the file system meanwhile. `factory` makes the
// platform watcher (the fake one in tests).
std::expected<AsyncWatcher, FilesystemWatcherError> async_watcher(const std::filesystem::path& root,
                                                                  const WatcherFactory& factory = new_platform_watcher);

}  // namespace zq::services::filesystem_watcher
