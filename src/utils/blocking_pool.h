// A pool of threads for blocking calls that holds one while idle: a thread
// starts when work arrives and every thread is busy (up to a limit; beyond
// it work queues), and all but the first end after a while with nothing to
// do. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zq::utils {

class BlockingPool {
 public:
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_limit);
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
  const std::chrono::milliseconds idle_limit_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_ended_;
  std::deque<std::move_only_function<void()>> queue_;
  std::size_t threads_;
  std::size_t waiting_ = 0;  // threads waiting for work
  bool closing_ = false;
};

}  // namespace zq::utils
