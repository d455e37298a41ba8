/*
 * Turns a language setting into a locale code or an English display name through two parallel
 * switches; a new language needs a case in both.
 */
#include "services/app/config/ui_language.h"

namespace zq::services::config {

std::string_view locale_code(UiLanguage language) {
  switch (language) {
    // BROWSER names no language itself, so it shares English as the fallback.
    case UiLanguage::BROWSER:
    case UiLanguage::EN: return "en";
    case UiLanguage::FR: return "fr";
    case UiLanguage::JA: return "ja";
    case UiLanguage::ES: return "es";
    case UiLanguage::KO: return "ko";
    case UiLanguage::ZH_HANS: return "zh-Hans";
    case UiLanguage::ZH_HANT: return "zh-Hant";
  }
  // Reached only by values outside the enumerators, such as a cast integer.
  return "en";
}

std::string_view display_language_name(UiLanguage language) {
  switch (language) {
    case UiLanguage::BROWSER:
    case UiLanguage::EN: return "English";
    case UiLanguage::FR: return "French";
    case UiLanguage::JA: return "Japanese";
    case UiLanguage::ES: return "Spanish";
    case UiLanguage::KO: return "Korean";
    case UiLanguage::ZH_HANS: return "Simplified Chinese";
    case UiLanguage::ZH_HANT: return "Traditional Chinese";
  }
  return "English";
}

}  // namespace zq::services::config
