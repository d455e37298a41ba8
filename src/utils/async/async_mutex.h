// A mutex for coroutines: `co_await m.lock()` suspends the caller instead of
// its thread while another holder has it, and the returned guard releases it.
// Waiters are served first come, first served, each resumed on its own
// executor; one whose runtime is gone is dropped and passed over. Use it for a
// lock held across a `co_await`; a lock never held across one stays a
// std::mutex or std::shared_mutex. A semaphore of one permit. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "utils/async/async_semaphore.h"

namespace zq::utils {

class AsyncMutex {
 public:
  using Guard = AsyncSemaphore::Permit;

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock() { return permit_.acquire(); }
  // The mutex at once when it is free; nothing while another holder has it.
  std::optional<Guard> try_lock() { return permit_.try_acquire(); }

 private:
  AsyncSemaphore permit_{1};
};

}  // namespace zq::utils
