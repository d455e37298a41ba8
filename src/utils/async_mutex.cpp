#include "utils/async_mutex.h"

#include "utils/parked_wait.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zq::utils {

namespace asio = boost::asio;

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

void AsyncMutex::Guard::release() {
  if (auto* m = std::exchange(mutex_, nullptr)) m->unlock();
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this](auto handler) {
        std::unique_lock lock(state_);
        if (locked_) {
          waiters_.push_back(ParkedWait::park(std::move(handler)));
          return;
        }
        locked_ = true;
        lock.unlock();
        asio::post(std::move(handler));
      },
      asio::use_awaitable);
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
  // A waiter dropped with its runtime cannot take the mutex: the next one does.
  for (;;) {
    std::unique_lock lock(state_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    if (next->resume()) return;
  }
}

}  // namespace zq::utils
