// A pool of threads for blocking calls that starts them only as work needs
// them: a thread starts when work arrives and every thread is busy (up to a
// limit; beyond it work queues). Threads end only with the pool: one ending
// while the process exits would run its thread-local destructors (those of
// the TLS and git libraries) against state the exit has already freed.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zq::utils {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads);
  // Waits for the queued work and the threads to end.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void post(std::move_only_function<void()> work);
  // Threads alive now, busy or waiting for work.
  std::size_t threads() const;
  // Threads waiting for work now.
  std::size_t idle_threads() const;

 private:
  void run();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_ended_;
  std::deque<std::move_only_function<void()>> queue_;
  std::size_t threads_;
  std::size_t waiting_ = 0;  // threads waiting for work
  bool closing_ = false;
};

}  // namespace zq::utils
