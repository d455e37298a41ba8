/*
 * Holds one sleep lock for as long as the database reports active or scheduled tasks. The monitor
 * asks on each tick, creates a guard when work appears and resets it when the work is gone. The
 * guard's destructor gives the lock back, also when the coroutine itself is destroyed.
 */
#include "desktop/sleep_inhibit.h"

#include "db/models/task.h"
#include "utils/async/runtime.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

namespace zq::desktop {

std::optional<SleepInhibitGuard> SleepInhibitGuard::create(std::shared_ptr<SleepInhibitor> inhibitor,
                                                           std::string_view reason) {
  if (reason.find('\0') != std::string_view::npos) return std::nullopt;
  auto handle = inhibitor->acquire(reason);
  if (!handle) return std::nullopt;
  spdlog::info("Sleep inhibition activated (assertion_id={})", *handle);
  return SleepInhibitGuard(std::move(inhibitor), *handle);
}

// The handle is merely copied; the emptied inhibitor_ is what stops the moved-from guard from
// releasing it.
SleepInhibitGuard::SleepInhibitGuard(SleepInhibitGuard&& other) noexcept
    : inhibitor_(std::move(other.inhibitor_)), handle_(other.handle_) {}

SleepInhibitGuard::~SleepInhibitGuard() {
  if (!inhibitor_) return;
  inhibitor_->release(handle_);
  spdlog::info("Sleep inhibition released (assertion_id={})", handle_);
}

boost::asio::awaitable<void> sleep_inhibit_monitor(db::Pool pool, std::shared_ptr<SleepInhibitor> inhibitor,
                                                   std::chrono::milliseconds period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  std::optional<SleepInhibitGuard> guard;
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    auto query = utils::run_blocking([&pool] { return db::models::Task::has_active_or_scheduled(pool); });
    auto active = co_await std::move(query);
    if (active && *active) {
      if (!guard) {
        // A refused lock leaves guard empty, so the next tick tries again. The guard has no move
        // assignment, hence emplace.
        if (auto taken = SleepInhibitGuard::create(inhibitor, kSleepInhibitReason)) guard.emplace(std::move(*taken));
      }
    } else if (guard) {
      guard.reset();
      spdlog::debug("No active/scheduled tasks, sleep inhibition released");
    }
    // Counted from the previous due time, so query time adds no drift: with 15 s and a 2 s query,
    // the wait is 13 s.
    next += period;
    timer.expires_at(next);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace zq::desktop
