// TaskHandle: the join handle of a background task started on the runtime.
// Awaiting it waits for the task's end; dropping it leaves the task running
// (detached). Copies share the task. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "utils/async/latch.h"
#include "utils/async/runtime.h"

namespace zq::utils {

class TaskHandle {
 public:
  // Starts `task` on `ex` as utils::spawn does (a failure is logged under `name`).
  static TaskHandle spawn(const Executor& ex, awaitable<void> task, std::string name);
  // `task` made to finish the returned handle however it ends, for a caller
  // that starts it its own way.
  static std::pair<TaskHandle, awaitable<void>> watched(awaitable<void> task);
  // The handle of a task that never ran.
  static TaskHandle finished();

  bool is_finished() const { return done_->is_open(); }
  // Completes once the task has ended, whichever way. Cancellable, so it can
  // be raced against a timer.
  awaitable<void> wait() const { return done_->wait(); }
  // Waits at most `limit`; true when the task ended within it.
  awaitable<bool> wait_for(std::chrono::milliseconds limit) const;

 private:
  explicit TaskHandle(std::shared_ptr<Latch> done) : done_(std::move(done)) {}
  std::shared_ptr<Latch> done_;  // opened when the task ends
};

}  // namespace zq::utils
