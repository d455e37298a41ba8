// The notifications' texts in their seven languages and the language a
// notification is written in. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/app/config/config.h"

namespace zq::services::notification {

// A browser locale tag as one of "en", "fr", "ja", "es", "ko", "zh-Hans",
// "zh-Hant"; exact, case-sensitive tags only ("zh-CN" yes, "en-US" no).
std::optional<std::string_view> normalize_locale(std::string_view tag);

// The settings' language unless it follows the browser; then the browser's
// locale when normalize_locale knows it; else "en". Callers hold the
// settings' read lock (SharedConfig::read).
std::string notification_locale(const config::Config& settings);

// Each takes a locale code; any code but the six non-English ones is English.
namespace i18n {
std::string_view task_complete(std::string_view locale);
std::string_view approval_needed(std::string_view locale);
std::string_view execution_failed(std::string_view locale);
std::string_view completed_successfully(std::string_view locale);
std::string tool_requires_approval(std::string_view locale, std::string_view tool_name);
}  // namespace i18n

}  // namespace zq::services::notification
