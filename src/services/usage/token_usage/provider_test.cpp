#include "services/usage/token_usage/provider.h"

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

TEST(ProviderToExecutorTypes, OnlyTheRegistryNamesAreSearched) {
  const std::pair<const char*, const char*> cases[] = {
      {"anthropic", "CLAUDE_CODE"}, {"openai", "CODEX"},         {"google", "GEMINI"}, {"qwen", "QWEN_CODE"},
      {"amp", "AMP"},               {"cursor", "CURSOR_AGENT"}, {"copilot", "COPILOT"}, {"droid", "DROID"},
      {"opencode", "OPENCODE"},
  };
  for (const auto& [provider, agent] : cases) {
    const auto agents = provider_to_executor_types(provider);
    ASSERT_EQ(agents.size(), 1u) << provider;
    EXPECT_EQ(agents[0], agent);
  }
  for (const char* none : {"unknown", "windsurf", "amazon_q", "Anthropic", ""})
    EXPECT_TRUE(provider_to_executor_types(none).empty()) << none;
}

}  // namespace
}  // namespace zq::services::token_usage
