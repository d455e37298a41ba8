#include "utils/async/async_rw_mutex.h"

#include "utils/async/parked_wait.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

namespace zq::utils {

namespace asio = boost::asio;

AsyncRwMutex::Guard& AsyncRwMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    mutex_ = std::exchange(other.mutex_, nullptr);
    exclusive_ = other.exclusive_;
  }
  return *this;
}

void AsyncRwMutex::Guard::release() {
  if (auto* m = std::exchange(mutex_, nullptr)) m->unlock(exclusive_);
}

asio::awaitable<void> AsyncRwMutex::acquire(bool exclusive) {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, exclusive](auto handler) {
        std::unique_lock lock(state_);
        const bool free = waiters_.empty() && !writer_ && (!exclusive || readers_ == 0);
        if (!free) {
          waiters_.push_back({exclusive, ParkedWait::park(std::move(handler))});
          return;
        }
        if (exclusive) writer_ = true;
        else ++readers_;
        lock.unlock();
        asio::post(std::move(handler));
      },
      asio::use_awaitable);
}

asio::awaitable<AsyncRwMutex::Guard> AsyncRwMutex::lock() {
  co_await acquire(true);
  co_return Guard(this, true);
}

asio::awaitable<AsyncRwMutex::Guard> AsyncRwMutex::lock_shared() {
  co_await acquire(false);
  co_return Guard(this, false);
}

void AsyncRwMutex::unlock(bool exclusive) {
  std::vector<Waiter> granted;
  {
    std::lock_guard lock(state_);
    if (exclusive) writer_ = false;
    else --readers_;
    // Grant from the front: one writer once nobody holds the lock, or every
    // reader up to the next writer.
    while (!waiters_.empty() && !writer_) {
      auto& next = waiters_.front();
      if (next.exclusive) {
        if (readers_ != 0) break;
        writer_ = true;
      } else {
        ++readers_;
      }
      granted.push_back(std::move(next));
      waiters_.pop_front();
    }
  }
  // A grant to a waiter dropped with its runtime is given back, which may let the next ones in.
  for (auto& w : granted)
    if (!w.resume->resume()) unlock(w.exclusive);
}

}  // namespace zq::utils
