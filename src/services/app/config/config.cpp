/*
 * Turns settings text of some version into the current record, and picks the language for commit
 * messages. Text that does not read as a current record goes to the version 8 reader, whose result
 * is carried over into a new record. The flag fell_back travels along unchanged, so the loader can
 * tell an upgrade from a fall back to defaults.
 */
#include "services/app/config/config.h"

#include <spdlog/spdlog.h>

#include <utility>

#include "services/app/config/versions/carry_over.h"
#include "utils/json/record.h"

namespace zq::services::config {

Config Config::defaults() {
  Config c;
  // The version has no member initialiser, so a plain Config{} would hold an empty one.
  c.config_version = "v9";
  c.github = GitHubConfig::defaults();
  return c;
}

ChainResult<Config> Config::from(std::string_view text) {
  // Both tests are needed: a record may parse and yet carry another version's tag.
  if (auto current = utils::json::from_json<Config>(text); current && current->config_version == "v9")
    return {std::move(*current)};
  auto upgraded = from_previous_version(text);
  // Logged even when the chain fell back to defaults.
  spdlog::info("Config upgraded to v9");
  return upgraded;
}

ChainResult<Config> Config::from_previous_version(std::string_view text) {
  auto [old, fell_back] = v8::Config::from(text);
  Config c;
  carry_over(std::move(old), c);
  c.config_version = "v9";
  return {std::move(c), fell_back};
}

// The first source that decides wins: the commit language, the UI language unless it is BROWSER,
// then the detected locale. With BROWSER and "zh-TW" the result is "Traditional Chinese"; with
// "fr-FR" it is "English".
std::string_view Config::effective_commit_language() const {
  if (commit_language) return display_language_name(*commit_language);
  if (language != UiLanguage::BROWSER) return display_language_name(language);
  if (!detected_browser_locale) return "English";
  // Whole tags only: "fr-FR" and "ZH-CN" are not recognised.
  static constexpr std::pair<std::string_view, std::string_view> kLocales[] = {
      {"zh-Hans", "Simplified Chinese"},  {"zh-CN", "Simplified Chinese"},  {"zh", "Simplified Chinese"},
      {"zh-Hant", "Traditional Chinese"}, {"zh-TW", "Traditional Chinese"}, {"zh-HK", "Traditional Chinese"},
      {"zh-MO", "Traditional Chinese"},   {"en", "English"},                {"fr", "French"},
      {"ja", "Japanese"},                 {"es", "Spanish"},                {"ko", "Korean"},
  };
  for (const auto& [tag, name] : kLocales)
    if (*detected_browser_locale == tag) return name;
  return "English";
}

}  // namespace zq::services::config
