/*
 * Feeds a table of names to the lookup: the eleven known names with their providers, then names
 * outside the table, a lower-case spelling among them, which must give "unknown". A failed
 * comparison prints the name behind it.
 */
#include "services/token_usage/provider.h"

#include <gtest/gtest.h>

namespace zq::services::token_usage {
namespace {

TEST(ExecutorToProvider, EveryAgentNameAndItsAliasesMapExactly) {
  const std::pair<const char*, const char*> cases[] = {
      {"CLAUDE_CODE", "anthropic"}, {"CODEX", "openai"},       {"GEMINI", "google"},  {"QWEN_CODE", "qwen"},
      {"QWEN", "qwen"},             {"CURSOR_AGENT", "cursor"}, {"CURSOR", "cursor"}, {"COPILOT", "copilot"},
      {"DROID", "droid"},           {"OPENCODE", "opencode"},   {"AMP", "amp"},       {"claude_code", "unknown"},
      {"", "unknown"},              {"unknown", "unknown"},
  };
  for (const auto& [name, provider] : cases) EXPECT_EQ(executor_to_provider(name), provider) << name;
}

}  // namespace
}  // namespace zq::services::token_usage
