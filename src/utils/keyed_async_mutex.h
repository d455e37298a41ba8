// One AsyncMutex per key (a session, a project), made on first use and
// forgotten once no holder or waiter is left: for decisions that must not be
// taken twice at once for the same thing, like starting its one agent.
// Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <mutex>

#include "utils/async_mutex.h"
#include "utils/uuid.h"

namespace zq::utils {

class KeyedAsyncMutex {
 public:
  class Guard {
   public:
    Guard(std::shared_ptr<AsyncMutex> mutex, AsyncMutex::Guard held)
        : mutex_(std::move(mutex)), held_(std::move(held)) {}

   private:
    std::shared_ptr<AsyncMutex> mutex_;  // declared first: released after `held_`
    AsyncMutex::Guard held_;
  };

  boost::asio::awaitable<Guard> lock(Uuid key);

 private:
  std::mutex mutex_;
  std::map<Uuid, std::weak_ptr<AsyncMutex>> locks_;  // guarded by mutex_; expired entries swept on lock
};

}  // namespace zq::utils
