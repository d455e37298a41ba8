// The operating-system watcher behind the directory watcher: watches paths,
// recursively or not, debounces what happens under them and hands batches to
// an event handler on its own thread. Implementations: InotifyWatcher, and a
// fake for tests. Callers serialise watch and unwatch (the directory watcher
// holds a lock around them); the handler runs on the watcher's thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

#include "services/files/filesystem_watcher/events.h"

namespace zq::services::filesystem_watcher {

enum class RecursiveMode { recursive, non_recursive };

// Receives each batch on the watcher's thread. It may block (back-pressure),
// but must return once `stop` is requested: the watcher's destructor waits
// for it.
using EventHandler = std::function<void(EventBatch batch, std::stop_token stop)>;

struct WatcherOptions {
  std::chrono::milliseconds debounce{200};
  // Reads and opens (access events) are reported; a watcher that only cares
  // about changes leaves them out at the source.
  bool report_access = true;
  // Directories below a recursive watch that it leaves out (empty: none),
  // where the caller would drop every event anyway. inotify needs one watch
  // per directory, so this keeps dependency and build trees from using up
  // the user's watch limit.
  std::function<bool(const std::filesystem::path& dir)> descend_into{};
};

class PlatformWatcher {
 public:
  virtual ~PlatformWatcher() = default;
  virtual std::expected<void, WatchError> watch(const std::filesystem::path& path, RecursiveMode mode) = 0;
  // Stops a watch made by watch() for exactly this path.
  virtual std::expected<void, WatchError> unwatch(const std::filesystem::path& path) = 0;
};

using WatcherFactory =
    std::function<std::expected<std::unique_ptr<PlatformWatcher>, WatchError>(WatcherOptions, EventHandler)>;

// The watcher of this platform (inotify on Linux).
std::expected<std::unique_ptr<PlatformWatcher>, WatchError> new_platform_watcher(WatcherOptions options,
                                                                                   EventHandler handler);

}  // namespace zq::services::filesystem_watcher
