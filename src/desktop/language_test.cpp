/*
 * Checks the way from setting and locale to a language code, and from the code to its label set.
 * The environment is replaced by a map behind the lookup function and config.json is written to a
 * temporary directory, so the results don't depend on the machine's own locale or settings.
 */
#include "desktop/language.h"

#include "desktop/menu_labels.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace zq::desktop {
namespace {

TEST(MenuLanguage, BrowserSettingFollowsTheLocale) {
  // Pairs of locale and expected code. Besides the plain matches they cover a Chinese region
  // without a rule ("zh-SG"), an unlisted language ("pt-BR"), and locales too short to name one
  // ("x", "C" and the empty string).
  const std::pair<const char*, const char*> cases[] = {
      {"zh-Hans-CN", "ZH_HANS"}, {"zh-CN", "ZH_HANS"}, {"zh_CN", "ZH_HANS"}, {"zh-Hant-TW", "ZH_HANT"},
      {"zh-TW", "ZH_HANT"},      {"zh-HK", "ZH_HANT"}, {"zh-MO", "ZH_HANT"}, {"zh", "ZH_HANS"},
      {"zh-SG", "EN"},           {"ja-JP", "JA"},      {"ko", "KO"},         {"fr-CA", "FR"},
      {"es-419", "ES"},          {"pt-BR", "EN"},      {"en-US", "EN"},      {"x", "EN"},
      {"", "EN"},                {"C", "EN"}};
  for (const auto& [locale, code] : cases) EXPECT_EQ(resolve_menu_language("BROWSER", locale), code) << locale;
  EXPECT_EQ(resolve_menu_language("JA", "fr-FR"), "JA") << "a chosen language ignores the locale";
  // A chosen setting passes through with its case untouched, even where no label set has that
  // exact code.
  EXPECT_EQ(resolve_menu_language("ja", "fr-FR"), "ja");
}

TEST(MenuLanguage, SystemLocaleTakesTheFirstSetVariableWithoutEncodingOrModifier) {
  // The transparent std::less<> lets find() take the string_view directly, without building a
  // string.
  std::map<std::string, std::string, std::less<>> env;
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(system_locale(lookup), "");
  env["LANG"] = "fr_FR.UTF-8";
  EXPECT_EQ(system_locale(lookup), "fr_FR");
  // Each step adds a variable of higher rank while the lower ones stay set, so the result shows
  // precedence and not mere presence.
  env["LC_MESSAGES"] = "ja_JP.eucJP@modifier";
  EXPECT_EQ(system_locale(lookup), "ja_JP");
  env["LC_ALL"] = "";
  EXPECT_EQ(system_locale(lookup), "ja_JP") << "an empty LC_ALL counts as unset";
  env["LC_ALL"] = "zh_TW.UTF-8";
  EXPECT_EQ(system_locale(lookup), "zh_TW");
  EXPECT_EQ(resolve_menu_language("BROWSER", system_locale(lookup)), "ZH_HANT");
}

TEST(MenuLanguage, SettingFromConfigFileElseBrowser) {
  test::TempDir dir;
  EXPECT_EQ(read_language_setting(dir.path()), "BROWSER") << "no file";
  const std::pair<const char*, const char*> cases[] = {
      {"", "BROWSER"},          {"[1]", "BROWSER"}, {R"({"language": 3})", "BROWSER"},
      {"{not json", "BROWSER"}, {"{}", "BROWSER"},  {R"({"theme":"x","language":"KO"})", "KO"}};
  for (const auto& [text, expected] : cases) {
    // The stream is a temporary: it truncates the previous case's text and is flushed and closed
    // at the end of this statement, before the file is read.
    std::ofstream(dir / "config.json") << text;
    EXPECT_EQ(read_language_setting(dir.path()), expected) << text;
  }
}

TEST(MenuLabels, OneSetPerCodeAndEnglishOtherwise) {
  EXPECT_EQ(menu_labels("ZH_HANT").help_menu, "輔助說明");
  // Codes are matched with their case, so the lower-case form gets the English set.
  EXPECT_EQ(menu_labels("zh_hant").help_menu, "Help");
  EXPECT_EQ(menu_labels("DE").help_menu, "Help");
  EXPECT_EQ(menu_labels("JA").todo_and_in_progress, "タスク合計");
  EXPECT_EQ(menu_labels("FR").check_updates, "Vérifier les mises à jour...");
  EXPECT_EQ(menu_labels("ES").view_menu, "Visualización");
  EXPECT_EQ(menu_labels("KO").about, "Zelqo에 관하여");
  EXPECT_EQ(menu_labels("ZH_HANS").copy, "拷贝");
  for (auto code : kMenuLanguageCodes) {
    const auto& l = menu_labels(code);
    EXPECT_EQ(l.app_name, "Zelqo") << code;
    // The two quit entries are separate fields in each set, and this keeps their wording the same.
    EXPECT_EQ(l.quit_app, l.tray_quit) << code;
    EXPECT_TRUE(l.check_updates.ends_with("...")) << code;
  }
}

}  // namespace
}  // namespace zq::desktop
