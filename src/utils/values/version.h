// The application's version text, as recorded in the settings and sent with
// analytics events. A constant; thread-safe.
#pragma once

#include <string_view>

namespace zq::utils {

// The build defines it from the project version, the one place it is set.
inline constexpr std::string_view kAppVersion = ZQ_APP_VERSION;

}  // namespace zq::utils
