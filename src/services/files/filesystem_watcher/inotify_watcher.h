// The Linux platform watcher, on inotify. A recursive watch is one inotify
// watch per directory of the tree, extended as directories are created or
// moved in; a rename's two halves are paired through their cookie. Events
// are debounced on the watcher's own thread, which checks for due events
// every quarter of the window and hands batches to the event handler.
// Thread-safe: one mutex guards the watch tables, shared by watch(), unwatch()
// and the thread; it is never held while the handler runs.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>

#include "services/files/filesystem_watcher/platform_watcher.h"

namespace zq::services::filesystem_watcher {

class InotifyWatcher final : public PlatformWatcher {
 public:
  static std::expected<std::unique_ptr<InotifyWatcher>, WatchError> create(WatcherOptions options,
                                                                            EventHandler handler);
  // Stops the thread (interrupting a handler blocked on back-pressure) and
  // releases every watch.
  ~InotifyWatcher() override;

  // A refused inotify_add_watch anywhere in a recursive tree fails the whole
  // watch and leaves nothing of it behind.
  std::expected<void, WatchError> watch(const std::filesystem::path& path, RecursiveMode mode) override;
  std::expected<void, WatchError> unwatch(const std::filesystem::path& path) override;

  // inotify watches held now (one per directory of a recursive watch).
  std::size_t os_watch_count() const;

 private:
  struct Impl;
  explicit InotifyWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::services::filesystem_watcher
