// One AsyncMutex per key (a session, a project, a path), made on first use and
// forgotten once no holder or waiter is left: for decisions that must not be
// taken twice at once for the same thing, like starting its one agent, or
// work on one directory (a worktree path, a PageIndex directory). Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "utils/async/async_mutex.h"
#include "utils/values/uuid.h"

namespace zq::utils {

template <class Key>
class BasicKeyedAsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(std::shared_ptr<AsyncMutex> mutex, AsyncMutex::Guard held)
        : mutex_(std::move(mutex)), held_(std::move(held)) {}
    // Gives the key back before the guard ends.
    void release() {
      held_.release();
      mutex_.reset();
    }

   private:
    std::shared_ptr<AsyncMutex> mutex_;  // declared first: released after `held_`
    AsyncMutex::Guard held_;
  };

  boost::asio::awaitable<Guard> lock(Key key) {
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

 private:
  std::mutex mutex_;
  std::map<Key, std::weak_ptr<AsyncMutex>> locks_;  // guarded by mutex_; expired entries swept on lock
};

using KeyedAsyncMutex = BasicKeyedAsyncMutex<Uuid>;
using PathKeyedAsyncMutex = BasicKeyedAsyncMutex<std::string>;

// The process-wide lock of directories by their path text: worktree paths and
// canonical PageIndex directories, each key held by one worker at a time.
PathKeyedAsyncMutex& directory_locks();

}  // namespace zq::utils
