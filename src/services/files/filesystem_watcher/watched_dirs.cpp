/*
 * Records watches the caller has made, and undoes those under a path in the two sets and in the
 * platform watcher together.
 */
#include "services/files/filesystem_watcher/watched_dirs.h"

#include <spdlog/spdlog.h>

#include <vector>

#include "services/files/filesystem_watcher/path_prefix.h"

namespace zq::services::filesystem_watcher {

namespace fs = std::filesystem;

void WatchedDirs::insert(const fs::path& path, bool non_recursive) {
  watched.insert(path);
  if (non_recursive) recursive.erase(path);
  else recursive.insert(path);
}

void WatchedDirs::remove_with_prefix(const fs::path& prefix, bool include_prefix, PlatformWatcher& watcher,
                                     UnwatchReason reason) {
  // Collected first, because erasing from watched would invalidate the iterator. Paths compare
  // component by component, so what lies below "/a/b" follows it directly and "/a/b-c" comes
  // later; the scan can stop at the first path outside.
  std::vector<fs::path> gone;
  for (auto it = watched.lower_bound(prefix); it != watched.end() && is_path_prefix(prefix, *it); ++it)
    if (include_prefix || *it != prefix) gone.push_back(*it);
  for (const auto& path : gone) {
    watched.erase(path);
    recursive.erase(path);
    if (auto r = watcher.unwatch(path); !r) {
      if (reason == UnwatchReason::covered)
        spdlog::warn("Could not unwatch covered directory {:?}: {}", path.string(), r.error().message);
      else
        spdlog::warn("Could not unwatch deleted directory {:?}: {}", path.string(), r.error().message);
    }
  }
}

}  // namespace zq::services::filesystem_watcher
