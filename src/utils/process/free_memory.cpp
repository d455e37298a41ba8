#include "utils/process/free_memory.h"

#include <malloc.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <utility>

namespace zq::utils {

namespace {

// Long enough for what a run's end starts (its commit, its summary) to free its part too.
constexpr auto kFreeMemoryDelay = std::chrono::seconds(1);

std::atomic<bool> free_memory_pending{false};

// Clears the pending return should its task end before handing it over (its
// runtime stopped first), so that a later end still asks for one.
struct FreeMemoryClaim {
  bool held = true;
  FreeMemoryClaim() = default;
  FreeMemoryClaim(FreeMemoryClaim&& other) noexcept : held(std::exchange(other.held, false)) {}
  FreeMemoryClaim& operator=(FreeMemoryClaim&&) = delete;
  ~FreeMemoryClaim() {
    if (held) free_memory_pending = false;
  }
};

awaitable<void> free_memory_after_delay(FreeMemoryClaim claim) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, kFreeMemoryDelay);
  co_await timer.async_wait(boost::asio::use_awaitable);
  claim.held = false;
  run_blocking_detached(
      [] {
        // Cleared first: what is freed during the trim asks for a return of its own.
        free_memory_pending = false;
        ::malloc_trim(0);
      },
      "memory return");
}

}  // namespace

void return_free_memory_later(const Executor& ex) {
  if (free_memory_pending.exchange(true)) return;
  spawn(ex, free_memory_after_delay(FreeMemoryClaim{}), "memory return");
}

}  // namespace zq::utils
