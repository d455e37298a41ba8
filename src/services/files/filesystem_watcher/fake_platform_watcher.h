// A platform watcher for tests: records every watch and unwatch, refuses the
// paths it is told to, and delivers the batches a test emits as if they came
// from the operating system. Header-only; the log is thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/files/filesystem_watcher/platform_watcher.h"

namespace zq::services::filesystem_watcher::fake {

struct FakeWatcherLog {
  std::mutex mutex;
  std::vector<std::string> calls;  // "watch R <path>", "watch N <path>", "unwatch <path>"
  std::set<std::filesystem::path> refused;
  EventHandler handler;  // set while the watcher lives
  bool alive = false;

  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  // Delivers on the calling thread, as the platform watcher's thread would.
  void emit(EventBatch batch) {
    EventHandler h;
    {
      std::lock_guard lock(mutex);
      h = handler;
    }
    if (h) h(std::move(batch), {});
  }
};

class FakePlatformWatcher final : public PlatformWatcher {
 public:
  FakePlatformWatcher(std::shared_ptr<FakeWatcherLog> log, EventHandler handler) : log_(std::move(log)) {
    std::lock_guard lock(log_->mutex);
    log_->handler = std::move(handler);
    log_->alive = true;
  }
  ~FakePlatformWatcher() override {
    std::lock_guard lock(log_->mutex);
    log_->handler = nullptr;
    log_->alive = false;
  }
  std::expected<void, WatchError> watch(const std::filesystem::path& path, RecursiveMode mode) override {
    std::lock_guard lock(log_->mutex);
    if (log_->refused.contains(path)) return std::unexpected(WatchError{"refused", {path}});
    log_->calls.push_back(std::string("watch ") + (mode == RecursiveMode::recursive ? "R " : "N ") + path.string());
    return {};
  }
  std::expected<void, WatchError> unwatch(const std::filesystem::path& path) override {
    std::lock_guard lock(log_->mutex);
    log_->calls.push_back("unwatch " + path.string());
    return {};
  }

 private:
  std::shared_ptr<FakeWatcherLog> log_;
};

inline WatcherFactory fake_watcher_factory(std::shared_ptr<FakeWatcherLog> log) {
  return [log](WatcherOptions, EventHandler handler) -> std::expected<std::unique_ptr<PlatformWatcher>, WatchError> {
    return std::make_unique<FakePlatformWatcher>(log, std::move(handler));
  };
}

}  // namespace zq::services::filesystem_watcher::fake
