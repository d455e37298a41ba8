// TaskGroup: the background tasks one owner (a deployment, its container
// service) starts, so that its end can stop them and wait for them before
// the services they use and the runtime they run on go. Each task runs on a
// strand of its own, where a stop reaches it. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "utils/async/runtime.h"
#include "utils/async/task_handle.h"

namespace zq::utils {

class TaskGroup {
 public:
  TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `task` on a strand of `ex`; a failure is logged under `name`, a
  // stop is not. Once the group is stopped nothing starts: the handle is
  // finished at once.
  TaskHandle spawn(const Executor& ex, awaitable<void> task, std::string name);
  // Cancels every task at its current or next wait (which throws
  // operation_aborted) and refuses new ones. Later calls do nothing.
  void stop();
  bool is_stopped() const;
  // Completes once every task started so far has ended, or `limit` passed
  // first; true when they all ended.
  awaitable<bool> wait(std::chrono::milliseconds limit) const;
  // Tasks started and not ended yet.
  std::size_t size() const;

 private:
  struct Entry;
  struct State;
  struct Membership;
  static awaitable<void> run(Membership membership, awaitable<void> task);
  std::shared_ptr<State> state_;  // shared with the tasks' completions
};

}  // namespace zq::utils
