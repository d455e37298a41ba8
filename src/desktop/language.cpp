/*
 * Works out the menu language code in two stages: the setting is read from config.json, and only
 * the value "BROWSER" sends the choice on to the locale taken from the environment. Nothing here
 * reports an error; each stage falls back to a default instead.
 */
#include "desktop/language.h"

#include "utils/process/env.h"
#include "utils/text/text.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace zq::desktop {

std::string system_locale(const EnvLookup& lookup) {
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = lookup(name);
    if (!value || value->empty()) continue;
    std::string locale = *value;
    // Without an '@' find() gives npos and substr keeps the whole text, so a plain "fr_FR" passes
    // both cuts unchanged.
    locale = locale.substr(0, locale.find('@'));
    return locale.substr(0, locale.find('.'));
  }
  return {};
}

std::string system_locale() { return system_locale([](std::string_view name) { return utils::env::get(name); }); }

std::string read_language_setting(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / "config.json", std::ios::binary);
  if (!in) return "BROWSER";
  // With exceptions off, malformed text yields a discarded value, which the is_object() check
  // below turns away.
  auto config = nlohmann::json::parse(in, nullptr, false);
  if (!config.is_object()) return "BROWSER";
  auto it = config.find("language");
  if (it == config.end() || !it->is_string()) return "BROWSER";
  return it->get<std::string>();
}

std::string resolve_menu_language(std::string_view setting, std::string_view locale) {
  if (setting != "BROWSER") return std::string(setting);
  std::string l = utils::ascii_lower(locale);
  // Both spellings now meet the same prefixes: "zh-Hant-TW" becomes "zh_hant_tw".
  std::replace(l.begin(), l.end(), '-', '_');
  const auto n = l.size();
  auto starts = [&](std::string_view prefix) { return l.starts_with(prefix); };
  if (n <= 1) return "EN";
  if (l == "zh") return "ZH_HANS";
  if ((n >= 7 && starts("zh_hans")) || (n >= 5 && starts("zh_cn"))) return "ZH_HANS";
  if (n >= 7 && starts("zh_hant")) return "ZH_HANT";
  if (n >= 5 && (starts("zh_tw") || starts("zh_hk") || starts("zh_mo"))) return "ZH_HANT";
  // "zh_sg" gets this far and, with no "zh" case below, ends as EN.
  const auto two = l.substr(0, 2);
  if (two == "ja") return "JA";
  if (two == "ko") return "KO";
  if (two == "fr") return "FR";
  if (two == "es") return "ES";
  return "EN";
}

std::string resolve_menu_language(std::string_view setting) {
  return resolve_menu_language(setting, system_locale());
}

}  // namespace zq::desktop
