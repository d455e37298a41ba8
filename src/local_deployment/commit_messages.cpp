/*
 * Builds the commit messages used as a fallback: a language name picks a row of templates, and the
 * workspace id fills the placeholder.
 */
#include "local_deployment/commit_messages.h"

#include <fmt/format.h>

#include <array>

namespace zq::local_deployment {

namespace {

// The views point at string literals, so the rows stay valid for the whole program. Each template
// marks the workspace id's place with {}.
struct CommitTexts {
  std::string_view language;
  std::string_view cleanup;
  std::string_view coding_agent;
};

// The first row is the default.
constexpr std::array<CommitTexts, 7> kCommitTexts{{
    {"English", "Cleanup script changes for workspace {}", "Commit changes from coding agent for workspace {}"},
    {"French", "Changements du script de nettoyage pour l'espace de travail {}",
     "Changements de code validés pour l'espace de travail {}"},
    {"Korean", "작업 공간 {} 의 정리 스크립트 변경사항", "작업 공간 {} 의 코드 변경사항 커밋"},
    {"Spanish", "Cambios del script de limpieza para el espacio de trabajo {}",
     "Cambios de código confirmados para el espacio de trabajo {}"},
    {"Japanese", "ワークスペース {} のクリーンアップスクリプト変更", "ワークスペース {} のコード変更をコミット"},
    {"Simplified Chinese", "工作区 {} 的清理脚本变更", "工作区 {} 的代码变更已提交"},
    {"Traditional Chinese", "工作區 {} 的清理腳本變更", "工作區 {} 的程式碼變更已提交"},
}};

// The match is exact, case included: "French" finds its row, while "french" falls back to the
// first one, English.
const CommitTexts& commit_texts_for(std::string_view language) {
  for (const auto& texts : kCommitTexts)
    if (texts.language == language) return texts;
  return kCommitTexts.front();
}

}  // namespace

std::string fallback_cleanup_commit_message(std::string_view language, const utils::Uuid& workspace_id) {
  // The template is picked at run time, so fmt can check it only during this call and throws on a
  // malformed one.
  return fmt::format(fmt::runtime(commit_texts_for(language).cleanup), workspace_id.to_string());
}

std::string fallback_coding_agent_commit_message(std::string_view language, const utils::Uuid& workspace_id) {
  return fmt::format(fmt::runtime(commit_texts_for(language).coding_agent), workspace_id.to_string());
}

}  // namespace zq::local_deployment
