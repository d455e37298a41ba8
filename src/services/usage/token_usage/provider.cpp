/*
 * Maps agent names to billing providers and back through two separate constant tables, which must
 * be kept in step by hand when an agent is added.
 */
#include "services/usage/token_usage/provider.h"

#include <array>
#include <utility>

namespace zq::services::token_usage {

std::string_view executor_to_provider(std::string_view executor_name) {
  // Several names may share a provider: both "QWEN" and "QWEN_CODE" give "qwen".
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

std::span<const std::string_view> provider_to_executor_types(std::string_view provider_id) {
  // The two arrays are paired by index, so an entry must be added at the same place in both. Being
  // static, they outlive the call, and the returned span stays valid.
  static constexpr std::array<std::string_view, 9> kAgents{"CLAUDE_CODE",  "CODEX",   "GEMINI", "QWEN_CODE", "AMP",
                                                           "CURSOR_AGENT", "COPILOT", "DROID",  "OPENCODE"};
  static constexpr std::array<std::string_view, 9> kProviders{"anthropic", "openai",  "google", "qwen",    "amp",
                                                              "cursor",    "copilot", "droid",  "opencode"};
  // A match yields a view of one element: "openai" is at index 1, so the span holds just "CODEX".
  for (std::size_t i = 0; i < kProviders.size(); ++i)
    if (kProviders[i] == provider_id) return std::span(kAgents).subspan(i, 1);
  return {};
}

}  // namespace zq::services::token_usage
