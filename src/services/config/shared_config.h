// The application's one settings instance after start-up. Readers hold the
// read lock only while they copy what they need; a change replaces the whole
// record under the write lock after the file was saved. Thread-safe; never
// hold a lock across a co_await (callbacks given to `read` must not wait).
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "services/config/config.h"

namespace zq::services::config {

class SharedConfig {
 public:
  explicit SharedConfig(Config config) : config_(std::move(config)) {}

  // Runs `f` on the record under the read lock and returns its result.
  template <class F>
  auto read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(config_));
  }

  Config snapshot() const {
    return read([](const Config& c) { return c; });
  }

  void replace(Config config) {
    std::unique_lock lock(mutex_);
    config_ = std::move(config);
  }

 private:
  mutable std::shared_mutex mutex_;
  Config config_;  // guarded by mutex_
};

}  // namespace zq::services::config
