#include "executors/prompt/language_preference.h"

#include <spdlog/spdlog.h>

#include <array>
#include <utility>

namespace zq::executors {

namespace {

constexpr std::string_view kLanguageHeader = "[Language Preference]";

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kInstructions{{
    {"Spanish",
     "DEBES responder en español. Todas tus salidas de texto — explicaciones, actualizaciones de estado, mensajes de "
     "error, mensajes de commit y descripciones de PR — deben estar en español."},
    {"French",
     "Vous DEVEZ répondre en français. Toutes vos sorties textuelles — explications, mises à jour, messages "
     "d'erreur, messages de commit et descriptions de PR — doivent être en français."},
    {"Korean",
     "한국어로 응답해야 합니다. 모든 텍스트 출력(설명, 상태 업데이트, 오류 메시지, 커밋 메시지, PR 설명)은 "
     "한국어여야 합니다. 코드, 파일 경로, 기술 식별자, 터미널 명령만 원래 언어를 유지합니다."},
    {"Japanese",
     "日本語で回答してください。すべてのテキスト出力（説明、ステータス更新、エラーメッセージ、コミットメッセージ、PRの説明）"
     "は日本語でなければなりません。コード、ファイルパス、技術的な識別子、ターミナルコマンドのみ元の言語のままにしてください。"},
    {"Traditional Chinese",
     "你必須使用繁體中文回覆。所有文字輸出——包括解釋、狀態更新、錯誤訊息、提交訊息和 PR "
     "描述——都必須使用繁體中文。僅代碼、檔案路徑、技術標識符和終端命令保持原始語言。"},
    {"Simplified Chinese",
     "你必须使用简体中文回复。所有文本输出——包括解释、状态更新、错误消息、提交消息和 PR "
     "描述——都必须使用简体中文。仅代码、文件路径、技术标识符和终端命令保持原始语言。"},
}};

}  // namespace

std::string_view native_language_instruction(std::string_view language) {
  for (const auto& [name, text] : kInstructions)
    if (name == language) return text;
  return {};
}

std::string language_preference_block(std::string_view language) {
  std::string out(kLanguageHeader);
  out += '\n';
  out += native_language_instruction(language);
  out += "\n\nYou MUST respond in ";
  out += language;
  out += ". All your text output — explanations, status updates, error messages, commit messages, and PR "
         "descriptions — must be in ";
  out += language;
  out += ". Only code, file paths, technical identifiers, and terminal commands remain in their original language.";
  return out;
}

std::string inject_language_preference(std::string_view prompt, std::string_view language) {
  if (language.empty() || language == "English") {
    spdlog::debug("Language preference injection skipped: English or empty (locale={})", language);
    return std::string(prompt);
  }
  if (prompt.starts_with(kLanguageHeader)) {
    spdlog::debug("Language preference injection skipped: already present (idempotent) (locale={})", language);
    return std::string(prompt);
  }
  spdlog::info("Language preference injected into user message (locale={})", language);
  std::string out = language_preference_block(language);
  out += "\n\n";
  out += prompt;
  return out;
}

}  // namespace zq::executors
