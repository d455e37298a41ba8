// Threads for the window side's long-running tasks and asynchronous
// commands: each task gets a stop token; the destructor asks every task to
// stop and joins them. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace zq::desktop {

class TaskRunner {
 public:
  TaskRunner() = default;
  ~TaskRunner() { stop_all(); }
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  void spawn(std::function<void(std::stop_token)> task) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    threads_.emplace_back(std::move(task));
  }

  void stop_all() {
    std::list<std::jthread> threads;
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
      threads.swap(threads_);
    }
    for (auto& t : threads) t.request_stop();
  }

 private:
  std::mutex mu_;
  bool stopped_ = false;                // guarded by mu_
  std::list<std::jthread> threads_;     // guarded by mu_
};

// Sleeps for `duration` or until `stop` is requested; false when stopped.
inline bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace zq::desktop
