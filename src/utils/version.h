// The application's version text, as recorded in the settings and sent with
// analytics events. A constant; thread-safe.
#pragma once

#include <string_view>

namespace zq::utils {

inline constexpr std::string_view kAppVersion = "0.9.0";

}  // namespace zq::utils
