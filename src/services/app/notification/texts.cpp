/*
 * Picks the language of a notification and supplies its texts from a constant table.
 * `notification_locale` derives a locale code from the settings, and the `i18n` functions use such
 * a code to find a row and return one of its columns. A code without a row gets the English texts.
 */
#include "services/app/notification/texts.h"

#include <array>

namespace zq::services::notification {

namespace {

// One row per language; the template's "{}" takes the tool name.
struct Texts {
  // The views point at string literals, so the texts handed out stay valid for the whole run of
  // the program.
  std::string_view locale, task_complete, approval_needed, execution_failed, completed_successfully, tool_template;
};

// English has to stay first, as `texts_for` falls back to row 0. Every template must contain "{}",
// because `tool_requires_approval` splits the text there.
constexpr std::array<Texts, 7> kTexts{{
    {"en", "Task Complete", "Approval Needed", "execution failed", "completed successfully",
     "Tool '{}' requires approval"},
    {"es", "Tarea completada", "Aprobación necesaria", "Error en la ejecución", "Completado exitosamente",
     "La herramienta '{}' requiere aprobación"},
    {"fr", "Tâche terminée", "Approbation requise", "Échec de l'exécution", "Terminé avec succès",
     "L'outil '{}' nécessite une approbation"},
    {"ja", "タスク完了", "承認が必要", "実行に失敗しました", "正常に完了しました", "ツール '{}' に承認が必要です"},
    {"ko", "작업 완료", "승인 필요", "실행 실패", "성공적으로 완료됨", "도구 '{}'에 승인이 필요합니다"},
    {"zh-Hans", "任务完成", "需要审批", "执行失败", "成功完成", "工具 '{}' 需要审批"},
    {"zh-Hant", "任務完成", "需要審批", "執行失敗", "成功完成", "工具 '{}' 需要審批"},
}};

const Texts& texts_for(std::string_view locale) {
  for (const auto& t : kTexts)
    if (t.locale == locale) return t;
  return kTexts[0];
}

}  // namespace

std::optional<std::string_view> normalize_locale(std::string_view tag) {
  // Returns the literal and not `tag`, so the result does not depend on the caller's string
  // staying alive.
  for (std::string_view same : {"en", "fr", "ja", "es", "ko"})
    if (tag == same) return same;
  // A bare "zh" counts as Simplified; Traditional needs one of the tags in the next line.
  if (tag == "zh" || tag == "zh-CN" || tag == "zh-Hans") return "zh-Hans";
  if (tag == "zh-TW" || tag == "zh-HK" || tag == "zh-MO" || tag == "zh-Hant") return "zh-Hant";
  return std::nullopt;
}

std::string notification_locale(const config::Config& settings) {
  if (settings.language != config::UiLanguage::BROWSER) return std::string(config::locale_code(settings.language));
  if (settings.detected_browser_locale)
    if (auto code = normalize_locale(*settings.detected_browser_locale)) return std::string(*code);
  return "en";
}

namespace i18n {

std::string_view task_complete(std::string_view locale) { return texts_for(locale).task_complete; }
std::string_view approval_needed(std::string_view locale) { return texts_for(locale).approval_needed; }
std::string_view execution_failed(std::string_view locale) { return texts_for(locale).execution_failed; }
std::string_view completed_successfully(std::string_view locale) {
  return texts_for(locale).completed_successfully;
}

// For "Tool '{}' requires approval" the marker is at index 6, so "Bash" goes between "Tool '" and
// "' requires approval". Only the template is searched, so a "{}" inside the tool name is kept as
// it is.
std::string tool_requires_approval(std::string_view locale, std::string_view tool_name) {
  const auto tmpl = texts_for(locale).tool_template;
  const auto at = tmpl.find("{}");
  return std::string(tmpl.substr(0, at)) + std::string(tool_name) + std::string(tmpl.substr(at + 2));
}

}  // namespace i18n

}  // namespace zq::services::notification
