// Bounds a shutdown once it has begun: a request that never finishes or
// blocking work that never returns must not keep a stopping backend alive.
// When the limit passes first, the process ends at once with status 1 after
// one log line. Thread-safe; one per backend run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zq::desktop {

class ShutdownDeadline {
 public:
  explicit ShutdownDeadline(std::chrono::milliseconds limit) : limit_(limit) {}
  ~ShutdownDeadline();  // the shutdown finished: disarms
  ShutdownDeadline(const ShutdownDeadline&) = delete;
  ShutdownDeadline& operator=(const ShutdownDeadline&) = delete;

  // Starts the count; later calls keep the first start.
  void arm();
  // Ends the process now, as when the limit passes.
  [[noreturn]] void expire() const;

 private:
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;  // guards finished_ and the start of watcher_
  std::condition_variable finished_changed_;
  bool finished_ = false;
  std::thread watcher_;  // runs once armed
};

}  // namespace zq::desktop
