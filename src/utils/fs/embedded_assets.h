// The notification sounds and the Windows toast script built into the program.
// Immutable; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zq::utils {

// The sounds a user can pick for notifications, by file name ("cow-mooing.wav").
struct SoundAssets {
  static std::optional<std::span<const std::uint8_t>> get(std::string_view name);
};

// "toast-notification.ps1": shows a toast when running under WSL2.
struct ScriptAssets {
  static std::optional<std::span<const std::uint8_t>> get(std::string_view name);
};

}  // namespace zq::utils
