// A mutex for coroutines: `co_await m.lock()` suspends the caller instead of
// its thread while another holder has it, and the returned guard releases it.
// Waiters are served first come, first served, each resumed on its own
// executor; one whose runtime is gone is dropped and passed over. Use it for a lock held across a `co_await`; a lock never held
// across one stays a std::mutex or std::shared_mutex. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zq::utils {

class ParkedWait;

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release();

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock();
  // The mutex at once when it is free; nothing while another holder has it.
  std::optional<Guard> try_lock();

 private:
  void unlock();

  // Guards the two fields below only, never held while a waiter runs.
  std::mutex state_;
  bool locked_ = false;
  // Each entry resumes one suspended lock() on its executor; handing the
  // mutex over keeps `locked_` set.
  std::deque<std::shared_ptr<ParkedWait>> waiters_;
};

}  // namespace zq::utils
