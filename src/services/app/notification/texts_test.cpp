/*
 * Checks the choice of language and the notification texts with tables of cases, each run through
 * the real functions. The first two tests cover the way from browser tag and settings to a locale
 * code, the last one the way from a code to the texts. The expected texts are written out again
 * here, so a changed wording has to be changed in both places.
 */
#include "services/app/notification/texts.h"

#include <gtest/gtest.h>

namespace zq::services::notification {
namespace {

using config::UiLanguage;

// "en-US" and "fr-FR" show that a region is not cut off to find a known language; "zh-cn" and "ZH"
// show that case counts.
TEST(NotificationLocale, BrowserTagsMapOnlyWhenExactlyKnown) {
  struct Case {
    std::string tag;
    // Empty when the tag must not be recognised.
    std::optional<std::string_view> code;
  };
  for (const auto& c : std::vector<Case>{{"en", "en"},           {"fr", "fr"},           {"ja", "ja"},
                                         {"es", "es"},           {"ko", "ko"},           {"zh", "zh-Hans"},
                                         {"zh-CN", "zh-Hans"},   {"zh-Hans", "zh-Hans"}, {"zh-TW", "zh-Hant"},
                                         {"zh-HK", "zh-Hant"},   {"zh-MO", "zh-Hant"},   {"zh-Hant", "zh-Hant"},
                                         {"en-US", std::nullopt}, {"fr-FR", std::nullopt}, {"zh-cn", std::nullopt},
                                         {"ZH", std::nullopt},   {"", std::nullopt}})
    EXPECT_EQ(normalize_locale(c.tag), c.code) << c.tag;
}

// The first three rows set a fixed language, two of them against a different browser locale and
// one without any. The rest follow the browser, where an unknown tag such as "fr-FR" or a missing
// one ends in "en".
TEST(NotificationLocale, TheSettingsLanguageWinsOverTheBrowser) {
  struct Case {
    UiLanguage language;
    std::optional<std::string> browser;
    std::string locale;
  };
  for (const auto& c : std::vector<Case>{{UiLanguage::JA, "fr", "ja"},
                                         {UiLanguage::EN, "zh", "en"},
                                         {UiLanguage::ZH_HANT, {}, "zh-Hant"},
                                         {UiLanguage::BROWSER, "zh-TW", "zh-Hant"},
                                         {UiLanguage::BROWSER, "zh", "zh-Hans"},
                                         {UiLanguage::BROWSER, "fr", "fr"},
                                         {UiLanguage::BROWSER, "fr-FR", "en"},
                                         {UiLanguage::BROWSER, "de", "en"},
                                         {UiLanguage::BROWSER, {}, "en"}}) {
    // Fresh defaults for each row keep one case's language or browser locale from leaking into the
    // next.
    auto settings = config::Config::defaults();
    settings.language = c.language;
    settings.detected_browser_locale = c.browser;
    // The browser locale may be absent, so the failure message needs a substitute text.
    EXPECT_EQ(notification_locale(settings), c.locale) << c.browser.value_or("(none)");
  }
}

// "Fr" is the telling row for case: a lookup that ignored case would return the French texts,
// while "EN" gives English either way.
TEST(NotificationTexts, EachLocaleHasItsRowAndAnyOtherCodeIsEnglish) {
  struct Case {
    std::string locale;
    std::string_view task_complete, approval_needed, execution_failed, completed_successfully;
  };
  for (const auto& c : std::vector<Case>{
           {"en", "Task Complete", "Approval Needed", "execution failed", "completed successfully"},
           {"EN", "Task Complete", "Approval Needed", "execution failed", "completed successfully"},
           {"Fr", "Task Complete", "Approval Needed", "execution failed", "completed successfully"},
           {"es", "Tarea completada", "Aprobación necesaria", "Error en la ejecución", "Completado exitosamente"},
           {"fr", "Tâche terminée", "Approbation requise", "Échec de l'exécution", "Terminé avec succès"},
           {"ja", "タスク完了", "承認が必要", "実行に失敗しました", "正常に完了しました"},
           {"ko", "작업 완료", "승인 필요", "실행 실패", "성공적으로 완료됨"},
           {"zh-Hans", "任务完成", "需要审批", "执行失败", "成功完成"},
           {"zh-Hant", "任務完成", "需要審批", "執行失敗", "成功完成"},
       }) {
    // All four columns are compared for each row, so two texts swapped within a language are
    // noticed.
    EXPECT_EQ(i18n::task_complete(c.locale), c.task_complete) << c.locale;
    EXPECT_EQ(i18n::approval_needed(c.locale), c.approval_needed) << c.locale;
    EXPECT_EQ(i18n::execution_failed(c.locale), c.execution_failed) << c.locale;
    EXPECT_EQ(i18n::completed_successfully(c.locale), c.completed_successfully) << c.locale;
  }
  // The marker sits at a different place in each language, so these cases check the text both
  // before and after the tool name.
  EXPECT_EQ(i18n::tool_requires_approval("ko", "Bash"), "도구 'Bash'에 승인이 필요합니다");
  EXPECT_EQ(i18n::tool_requires_approval("fr", "Edit"), "L'outil 'Edit' nécessite une approbation");
  EXPECT_EQ(i18n::tool_requires_approval("zh-Hant", "Read"), "工具 'Read' 需要審批");
  // "de" has no row and falls back to English; an empty tool name leaves just the two quotes.
  EXPECT_EQ(i18n::tool_requires_approval("de", ""), "Tool '' requires approval");
}

}  // namespace
}  // namespace zq::services::notification
