// A private D-Bus session bus for one test (a dbus-daemon of its own, with no
// services to start on demand), optionally with the fake desktop notification
// service on it, and DBUS_SESSION_BUS_ADDRESS pointing at it while the
// fixture lives. Changes the process environment: tests using it run one at
// a time.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "tests/support/temp_dir.h"
#include "utils/process/process.h"

namespace zq::test {

class SessionBus {
 public:
  explicit SessionBus(bool with_notification_service);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The Notify calls received so far, oldest first.
  std::vector<nlohmann::json> notifications() const;
  // Waits up to a few seconds for at least `count` calls.
  std::vector<nlohmann::json> wait_for_notifications(std::size_t count) const;

 private:
  TempDir dir_;
  std::optional<utils::Child> daemon_, service_;
  std::optional<ScopedEnv> address_;
};

}  // namespace zq::test
