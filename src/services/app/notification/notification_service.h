// The notification service: the user's sound and a desktop notification for
// each `notify`, as the live settings' switches say. Built once at start-up;
// holds the shared settings, the platform chosen then and nothing else.
// Thread-safe; the settings' read lock is held only to copy the switches.
#pragma once

#include <chrono>
#include <memory>

#include "services/app/config/shared_config.h"
#include "services/app/notification/desktop_platform.h"
#include "services/app/notification/notifier.h"
#include "utils/async/runtime.h"

namespace zq::services::notification {

class NotificationService final : public Notifier {
 public:
  // Windows through PowerShell inside WSL 2, else the Linux desktop.
  NotificationService(std::shared_ptr<const config::SharedConfig> settings, utils::Executor executor);
  NotificationService(std::shared_ptr<const config::SharedConfig> settings, std::unique_ptr<DesktopPlatform> platform);

  boost::asio::awaitable<void> notify(std::string title, std::string message) override;
  // The owner's end: the platform's background work stopped and awaited within `limit`.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit);

 private:
  std::shared_ptr<const config::SharedConfig> settings_;
  std::unique_ptr<DesktopPlatform> platform_;
};

}  // namespace zq::services::notification
