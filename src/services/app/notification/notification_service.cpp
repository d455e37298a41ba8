/*
 * Turns one `notify` call into an optional sound and an optional desktop notification, both sent
 * through the platform picked or given at construction. Each call takes the switches from the live
 * settings, gets the sound's cached file, hands it to the platform and only then hands over the
 * texts. A sound file that cannot be made is logged and does not hold back the notification.
 */
#include "services/app/notification/notification_service.h"

#include <spdlog/spdlog.h>

#include "services/app/notification/cache_files.h"
#include "utils/process/wsl.h"

namespace zq::services::notification {

namespace {

std::unique_ptr<DesktopPlatform> platform_for_this_machine(utils::Executor executor) {
  if (!utils::is_wsl2()) return linux_desktop(std::move(executor));
  static const auto root = std::make_shared<WslRootCache>();  // one lookup per process
  return wsl_desktop(std::move(executor), root);
}

}  // namespace

NotificationService::NotificationService(std::shared_ptr<const config::SharedConfig> settings,
                                         utils::Executor executor)
    : NotificationService(std::move(settings), platform_for_this_machine(std::move(executor))) {}

NotificationService::NotificationService(std::shared_ptr<const config::SharedConfig> settings,
                                         std::unique_ptr<DesktopPlatform> platform)
    : settings_(std::move(settings)), platform_(std::move(platform)) {}

boost::asio::awaitable<void> NotificationService::notify(std::string title, std::string message) {
  // One copy serves the whole call, so a settings change during the awaits below cannot alter the
  // push switch halfway through.
  const auto switches = settings_->read([](const config::Config& c) { return c.notifications; });
  if (switches.sound_enabled) {
    // The lambda refers to `switches` in this coroutine's frame, which stays alive because the
    // work is awaited before the function goes on.
    auto prepare = utils::run_blocking([&] { return cached_sound_path(switches.sound_file); });
    auto file = co_await std::move(prepare);
    if (!file) {
      spdlog::error("Failed to create cached sound file: {}", file.error());
    } else {
      auto play = platform_->play_sound(std::move(*file));
      co_await std::move(play);
    }
  }
  if (switches.push_enabled) {
    auto show = platform_->show(std::move(title), std::move(message));
    co_await std::move(show);
  }
}

boost::asio::awaitable<void> NotificationService::shutdown(std::chrono::milliseconds limit) {
  auto ending = platform_->shutdown(limit);
  co_await std::move(ending);
}

}  // namespace zq::services::notification
