// Who the desktop application is: its product name and bundle identifier
// (which also names its data directory and its session-bus name). Constants.
#pragma once

#include <string_view>

namespace zq::desktop {

inline constexpr std::string_view kProductName = "Zelqo";
inline constexpr std::string_view kBundleIdentifier = "ai.tessaviro.zelqo";
inline constexpr std::string_view kPackageName = "zelqo-desktop";

}  // namespace zq::desktop
