#include "utils/async/blocking_pool.h"

#include <system_error>
#include <thread>

namespace zq::utils {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads), threads_(1) {
  std::thread([this] { run(); }).detach();
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  work_ready_.notify_all();
  all_ended_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::post(std::move_only_function<void()> work) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(work));
  // A notified thread counts as waiting until it holds the lock again, and
  // the work it will take is queued until then: enough wait for all of it.
  if (waiting_ >= queue_.size() || threads_ >= max_threads_) {
    work_ready_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  try {
    std::thread([this] { run(); }).detach();
  } catch (const std::system_error&) {
    // The work waits for a thread already there, the first one at least.
    lock.lock();
    --threads_;
  }
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t BlockingPool::idle_threads() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void BlockingPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_;
    work_ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
    --waiting_;
    if (queue_.empty()) break;  // closing, and all work done
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // its captures go before the lock is taken again
    lock.lock();
  }
  if (--threads_ == 0) all_ended_.notify_all();
}

}  // namespace zq::utils
