// The application's one settings instance after start-up. Readers hold the
// read lock only while they copy what they need; a change replaces the whole
// record under the write lock after the file was saved. Writers (the settings
// update, the sign-in completion) also hold one writer lock from taking the
// previous record to installing the next, the file save included, so the file
// and the record in memory always end with the same writer's record; readers
// never wait for it. Thread-safe; never hold a lock across a co_await
// (callbacks given to `read` and `update` must not wait).
#pragma once

#include <expected>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#include "services/app/config/config.h"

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

  // One writer at a time: `f` gets a copy of the current record and returns
  // the record to install, or an error that leaves the current one in place.
  // Gives the previous record, or the error. Blocking (f saves the file).
  template <class F>
  auto update(F&& f) -> std::expected<Config, typename std::invoke_result_t<F, const Config&>::error_type> {
    std::lock_guard writer(writer_);
    Config previous = snapshot();
    auto next = std::forward<F>(f)(std::as_const(previous));
    if (!next) return std::unexpected(std::move(next.error()));
    replace(std::move(*next));
    return previous;
  }

 private:
  std::mutex writer_;  // held by `update` across the whole change
  mutable std::shared_mutex mutex_;
  Config config_;  // guarded by mutex_
};

}  // namespace zq::services::config
