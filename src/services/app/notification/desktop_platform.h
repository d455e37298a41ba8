// How this machine plays a notification sound and shows a desktop
// notification: Linux (the freedesktop notification service on the session
// bus, a PulseAudio, PipeWire or ALSA player) or, inside WSL 2, Windows
// through powershell.exe. macOS (notification centre, afplay) would be a
// third implementation; this build has none. Neither operation waits for the
// player or the notification, and neither reports a failure: they log it.
// A notification still being shown is the platform's task, which shutdown()
// stops and waits for. Implementations are thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "services/app/notification/wsl_paths.h"
#include "utils/async/runtime.h"

namespace zq::services::notification {

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;
  // Starts a player on the cached sound file.
  virtual boost::asio::awaitable<void> play_sound(std::filesystem::path file) = 0;
  virtual boost::asio::awaitable<void> show(std::string title, std::string message) = 0;
  // Stops what the platform still does in the background and waits for it at
  // most `limit`; nothing is shown after it.
  virtual boost::asio::awaitable<void> shutdown(std::chrono::milliseconds) { co_return; }
};

// Players and the notification call (on the blocking pool, as the platform's task) run on `executor`.
std::unique_ptr<DesktopPlatform> linux_desktop(utils::Executor executor);
// `root` remembers the WSL root for the life of the platform's owner.
std::unique_ptr<DesktopPlatform> wsl_desktop(utils::Executor executor, std::shared_ptr<WslRootCache> root);

}  // namespace zq::services::notification
