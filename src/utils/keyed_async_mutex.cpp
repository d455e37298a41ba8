/*
 * Finds or makes the mutex of a key under the map's lock, then waits for it after that lock is
 * released, so a busy key does not hold up others.
 */
#include "utils/keyed_async_mutex.h"

#include <boost/asio/awaitable.hpp>

namespace zq::utils {

boost::asio::awaitable<KeyedAsyncMutex::Guard> KeyedAsyncMutex::lock(Uuid key) {
  std::shared_ptr<AsyncMutex> mutex;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = locks_[key];
    mutex = slot.lock();
    if (!mutex) {
      mutex = std::make_shared<AsyncMutex>();
      slot = mutex;
    }
  }
  auto locking = mutex->lock();
  auto held = co_await std::move(locking);
  co_return Guard(std::move(mutex), std::move(held));
}

}  // namespace zq::utils
