// The user-interface language of the settings (`language`, `commit_language`)
// with its locale code and English display name. Pure; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <string_view>

namespace zq::services::config {

// BROWSER follows the browser: callers that pick a language for the user look
// at the settings' detected browser locale instead of `locale_code`.
enum class UiLanguage { BROWSER, EN, FR, JA, ES, KO, ZH_HANS, ZH_HANT };
BOOST_DESCRIBE_ENUM(UiLanguage, BROWSER, EN, FR, JA, ES, KO, ZH_HANS, ZH_HANT)

std::string_view locale_code(UiLanguage language);            // "en", "zh-Hans"…
std::string_view display_language_name(UiLanguage language);  // "English", "Simplified Chinese"…

}  // namespace zq::services::config
