// Keeping the machine from idle sleep while tasks are active or scheduled:
// a scoped guard over one inhibitor lock (logind's "idle:sleep" block lock
// on the system bus, held as the descriptor logind returns), and the monitor
// that takes and drops it every 15 seconds by asking the database. The
// guard has one owner; the inhibitor is thread-safe.
#pragma once

#include "db/pool.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace zq::desktop {

inline constexpr std::string_view kSleepInhibitReason = "Zelqo: active or scheduled tasks present";

class SleepInhibitor {
 public:
  virtual ~SleepInhibitor() = default;
  // A handle of the lock taken, or nothing (after a warning).
  virtual std::optional<int> acquire(std::string_view reason) = 0;
  virtual void release(int handle) = 0;
};

// logind on the system bus; without a system bus every acquire warns and fails.
std::shared_ptr<SleepInhibitor> make_logind_inhibitor();

class SleepInhibitGuard {
 public:
  // Nothing when the lock was not taken, or the reason holds a NUL.
  static std::optional<SleepInhibitGuard> create(std::shared_ptr<SleepInhibitor> inhibitor, std::string_view reason);
  SleepInhibitGuard(SleepInhibitGuard&& other) noexcept;
  SleepInhibitGuard& operator=(SleepInhibitGuard&&) = delete;
  ~SleepInhibitGuard();

 private:
  SleepInhibitGuard(std::shared_ptr<SleepInhibitor> inhibitor, int handle)
      : inhibitor_(std::move(inhibitor)), handle_(handle) {}
  std::shared_ptr<SleepInhibitor> inhibitor_;  // null once moved from
  int handle_;
};

// Never ends on its own; dropping it releases a held guard.
boost::asio::awaitable<void> sleep_inhibit_monitor(db::Pool pool, std::shared_ptr<SleepInhibitor> inhibitor,
                                                   std::chrono::milliseconds period = std::chrono::seconds(15));

}  // namespace zq::desktop
