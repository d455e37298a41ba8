// The bookkeeping of the directory watcher's operating-system watches: every
// watched directory, and which of them are watched recursively. Guarded by
// the lock of its owner, taken after the platform watcher's lock.
#pragma once

#include <filesystem>
#include <set>

#include "services/files/filesystem_watcher/platform_watcher.h"

namespace zq::services::filesystem_watcher {

// Why watches are dropped, for the warning when an unwatch fails.
enum class UnwatchReason { covered, deleted };

struct WatchedDirs {
  std::set<std::filesystem::path> watched;
  std::set<std::filesystem::path> recursive;  // a subset of `watched`

  void insert(const std::filesystem::path& path, bool non_recursive);
  // Unwatches and forgets every watched directory below `prefix` (and the
  // prefix itself when `include_prefix`); a failed unwatch is logged and the
  // entry forgotten all the same.
  void remove_with_prefix(const std::filesystem::path& prefix, bool include_prefix, PlatformWatcher& watcher,
                          UnwatchReason reason);
};

}  // namespace zq::services::filesystem_watcher
