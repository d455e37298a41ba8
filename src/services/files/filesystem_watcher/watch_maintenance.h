// Keeping the directory watcher's watches in step with the tree: a directory
// that appears gets a watch unless a recursive watch covers it, one that
// disappears (or moves away) loses its watches and those below it. Called
// with the platform watcher's lock and then the WatchedDirs lock held.
#pragma once

#include <filesystem>

#include "services/files/filesystem_watcher/events.h"
#include "services/files/filesystem_watcher/platform_watcher.h"
#include "services/files/filesystem_watcher/watch_filter.h"
#include "services/files/filesystem_watcher/watched_dirs.h"

namespace zq::services::filesystem_watcher {

// Recursive unless an immediate child is skipped or ignored.
void add_directory_watch(PlatformWatcher& watcher, WatchedDirs& dirs, const std::filesystem::path& path,
                         const GitignoreMatcher& matcher, const std::filesystem::path& root);
void remove_directory_watch(PlatformWatcher& watcher, WatchedDirs& dirs, const std::filesystem::path& path);

// The watch changes one event calls for.
void maintain_watches(PlatformWatcher& watcher, WatchedDirs& dirs, const Event& event,
                      const GitignoreMatcher& matcher, const std::filesystem::path& root);

}  // namespace zq::services::filesystem_watcher
