/*
 * Looks an agent name up by a linear scan of a fixed table, case included, so "claude_code" falls
 * through to "unknown". The returned views point at string literals and stay valid for the whole
 * run.
 */
#include "services/token_usage/provider.h"

#include <array>
#include <utility>

namespace zq::services::token_usage {

std::string_view executor_to_provider(std::string_view executor_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kProviders{{
      {"CLAUDE_CODE", "anthropic"},
      {"CODEX", "openai"},
      {"GEMINI", "google"},
      {"QWEN_CODE", "qwen"},
      {"QWEN", "qwen"},
      {"CURSOR_AGENT", "cursor"},
      {"CURSOR", "cursor"},
      {"COPILOT", "copilot"},
      {"DROID", "droid"},
      {"OPENCODE", "opencode"},
      {"AMP", "amp"},
  }};
  for (const auto& [name, provider] : kProviders)
    if (name == executor_name) return provider;
  return "unknown";
}

}  // namespace zq::services::token_usage
