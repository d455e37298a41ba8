/*
 * Starts one watcher thread that sleeps until the destructor reports the shutdown finished or the
 * limit, counted from arm(), ends the process.
 */
#include "desktop/shutdown_deadline.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

namespace zq::desktop {

ShutdownDeadline::~ShutdownDeadline() {
  {
    // The lock must be gone before join(), because the watcher takes mutex_ again to leave its
    // wait.
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void ShutdownDeadline::arm() {
  std::lock_guard lock(mutex_);
  if (watcher_.joinable() || finished_) return;
  watcher_ = std::thread([this, deadline = std::chrono::steady_clock::now() + limit_] {
    std::unique_lock lock(mutex_);
    if (!finished_changed_.wait_until(lock, deadline, [this] { return finished_; })) expire();
  });
}

void ShutdownDeadline::expire() const {
  spdlog::error("Shutdown took longer than {} ms; exiting without waiting for the work still running",
                limit_.count());
  spdlog::default_logger_raw()->flush();
  std::_Exit(1);
}

}  // namespace zq::desktop
