// How this machine plays a notification sound and shows a desktop
// notification: Linux (the freedesktop notification service on the session
// bus, a PulseAudio, PipeWire or ALSA player) or, inside WSL 2, Windows
// through powershell.exe. macOS (notification centre, afplay) would be a
// third implementation; this build has none. Neither operation waits for the
// player or the notification, and neither reports a failure: they log it.
// Implementations are thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "services/notification/wsl_paths.h"
#include "utils/runtime.h"

namespace zq::services::notification {

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;
  // Starts a player on the cached sound file.
  virtual boost::asio::awaitable<void> play_sound(std::filesystem::path file) = 0;
  virtual boost::asio::awaitable<void> show(std::string title, std::string message) = 0;
};

// Detached work (players, the notification call on the blocking pool) runs on `executor`.
std::unique_ptr<DesktopPlatform> linux_desktop(utils::Executor executor);
// `root` remembers the WSL root for the life of the platform's owner.
std::unique_ptr<DesktopPlatform> wsl_desktop(utils::Executor executor, std::shared_ptr<WslRootCache> root);

}  // namespace zq::services::notification
