// The language of the desktop's menus and tray: the setting in config.json,
// "BROWSER" following the system locale. Pure functions apart from the file
// and environment reads; thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zq::desktop {

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// LC_ALL, else LC_MESSAGES, else LANG (the first set and non-empty), without
// its encoding (".UTF-8") and modifier ("@euro"); "" when none is set.
std::string system_locale(const EnvLookup& lookup);
std::string system_locale();

// config.json's "language" when the file is a JSON object holding it as text,
// else "BROWSER". Never fails.
std::string read_language_setting(const std::filesystem::path& data_dir);

// A setting other than "BROWSER" unchanged; for "BROWSER" the code the locale
// names ("EN", "ES", "FR", "JA", "KO", "ZH_HANS", "ZH_HANT").
std::string resolve_menu_language(std::string_view setting, std::string_view locale);
std::string resolve_menu_language(std::string_view setting);

}  // namespace zq::desktop
