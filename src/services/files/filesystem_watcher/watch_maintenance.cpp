/*
 * Applies one file event to the operating-system watches. maintain_watches sorts the event's paths
 * into directories to add, to remove or both; add_directory_watch chooses the mode and passes over
 * covered paths, and both helpers change the platform watcher and WatchedDirs together. Access
 * events and content changes do nothing.
 */
#include "services/files/filesystem_watcher/watch_maintenance.h"

#include <spdlog/spdlog.h>

#include <system_error>

#include "services/files/filesystem_watcher/path_prefix.h"
#include "services/files/filesystem_watcher/subdirectories.h"

namespace zq::services::filesystem_watcher {

namespace fs = std::filesystem;

namespace {

// A directory itself, not a link to one: a link would put a watch outside the tree.
bool is_directory_now(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

void warn_new_directory(const fs::path& path, const WatchError& error) {
  spdlog::warn("Failed to watch new directory {:?}: {}", path.string(), error.message);
}

}  // namespace

void add_directory_watch(PlatformWatcher& watcher, WatchedDirs& dirs, const fs::path& path,
                         const GitignoreMatcher& matcher, const fs::path& root) {
  const fs::path p = canonicalize_or_keep(path);
  if (!should_watch_path(p, matcher, root) || dirs.watched.contains(p)) return;
  // A recursive watch on an ancestor already reports this directory; a non-recursive one does not,
  // so only dirs.recursive is searched.
  for (const auto& r : dirs.recursive)
    if (r != p && is_path_prefix(r, p)) return;

  for (const auto& [child, name] : subdirectories(p)) {
    if (is_always_skipped_dir(name) || !should_watch_path(child, matcher, root)) {
      if (auto w = watcher.watch(p, RecursiveMode::non_recursive); !w) warn_new_directory(p, w.error());
      else dirs.insert(p, true);
      return;
    }
  }
  // Made before the narrower watches below are dropped, so events are not lost in between, and a
  // failure leaves those in place.
  if (auto w = watcher.watch(p, RecursiveMode::recursive); !w) {
    warn_new_directory(p, w.error());
    return;
  }
  dirs.remove_with_prefix(p, false, watcher, UnwatchReason::covered);
  dirs.insert(p, false);
}

void remove_directory_watch(PlatformWatcher& watcher, WatchedDirs& dirs, const fs::path& path) {
  // A deleted path has no canonical form and is looked up as given, so it has to match the form
  // stored when it was added.
  dirs.remove_with_prefix(canonicalize_or_keep(path), true, watcher, UnwatchReason::deleted);
}

void maintain_watches(PlatformWatcher& watcher, WatchedDirs& dirs, const Event& event,
                      const GitignoreMatcher& matcher, const fs::path& root) {
  const auto add_all = [&] {
    for (const auto& p : event.paths)
      if (is_directory_now(p)) add_directory_watch(watcher, dirs, p, matcher, root);
  };
  const auto remove_all = [&] {
    for (const auto& p : event.paths) remove_directory_watch(watcher, dirs, p);
  };
  switch (event.kind) {
    case EventKind::create: add_all(); return;
    case EventKind::remove: remove_all(); return;
    case EventKind::modify:
      if (event.modify != ModifyKind::name) return;
      switch (event.rename) {
        case RenameMode::to: add_all(); return;
        case RenameMode::from: remove_all(); return;
        case RenameMode::both:
          if (!event.paths.empty()) remove_directory_watch(watcher, dirs, event.paths.front());
          if (event.paths.size() > 1 && is_directory_now(event.paths.back()))
            add_directory_watch(watcher, dirs, event.paths.back(), matcher, root);
          return;
        case RenameMode::any:
        case RenameMode::other:
          // These modes do not say whether a path is the old or the new name. Removing first
          // clears a stale entry, which add_directory_watch would otherwise take as already
          // watched; adding then takes only what is a directory now.
          remove_all();
          add_all();
          return;
      }
      return;
    case EventKind::access:
    case EventKind::any:
    case EventKind::other: return;
  }
}

}  // namespace zq::services::filesystem_watcher
