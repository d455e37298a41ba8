// The files the notification players are handed: each embedded sound and the
// toast script, copied into the per-user cache directory on first use and
// reused while they exist and are not empty. Written whole through a rename,
// so a crash never leaves a half file to be reused. Blocking; safe from any
// thread (two writers write the same bytes).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "services/app/config/notification_config.h"

namespace zq::services::notification {

// "sound-cow-mooing.wav"… in the cache directory; the error is the log's text.
std::expected<std::filesystem::path, std::string> cached_sound_path(config::SoundFile sound);

// "toast-notification.ps1" in the cache directory.
std::expected<std::filesystem::path, std::string> cached_toast_script_path();

}  // namespace zq::services::notification
