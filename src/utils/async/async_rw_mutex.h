// A read-write lock for coroutines: any number of readers or one writer at a
// time, each suspending the caller instead of its thread while it waits, and
// the returned guard releasing its hold. Requests are served strictly in
// arrival order: a reader that comes after a waiting writer waits behind it,
// so a steady flow of readers never starves a writer. Each waiter resumes on
// its own executor; one whose runtime is gone is dropped and passed over.
// For locks held across a `co_await` (the child table, whose read lock a kill
// keeps for seconds); a lock held for one map operation stays a
// std::shared_mutex. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace zq::utils {

class ParkedWait;

class AsyncRwMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept
        : mutex_(std::exchange(other.mutex_, nullptr)), exclusive_(other.exclusive_) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release();

   private:
    friend class AsyncRwMutex;
    Guard(AsyncRwMutex* mutex, bool exclusive) : mutex_(mutex), exclusive_(exclusive) {}
    AsyncRwMutex* mutex_ = nullptr;
    bool exclusive_ = false;
  };

  AsyncRwMutex() = default;
  AsyncRwMutex(const AsyncRwMutex&) = delete;
  AsyncRwMutex& operator=(const AsyncRwMutex&) = delete;

  // The write lock: no reader and no other writer while it is held.
  boost::asio::awaitable<Guard> lock();
  // A read lock, shared with other readers.
  boost::asio::awaitable<Guard> lock_shared();

 private:
  boost::asio::awaitable<void> acquire(bool exclusive);
  void unlock(bool exclusive);

  struct Waiter {
    bool exclusive;
    std::shared_ptr<ParkedWait> resume;  // the suspended request, dropped with its runtime
  };

  // Guards the fields below only, never held while a waiter resumes. Holders
  // are counted when granted, so a handed-over lock is never seen free.
  std::mutex state_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace zq::utils
