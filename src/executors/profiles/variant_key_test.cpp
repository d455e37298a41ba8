#include "executors/profiles/variant_key.h"

#include <gtest/gtest.h>

namespace zq::executors {
namespace {

TEST(CanonicalVariantKey, WordsUpperCasedAndJoined) {
  const std::pair<const char*, const char*> cases[] = {
      {"plan", "PLAN"},
      {"planMode", "PLAN_MODE"},
      {"plan-mode", "PLAN_MODE"},
      {"my plan", "MY_PLAN"},
      {"gpt5", "GPT_5"},
      {"GPT5", "GPT_5"},
      {"5x", "5_X"},
      {"5X", "5_X"},
      {"Opus 4.5 thinking", "OPUS_4.5_THINKING"},
      {"ABCDef", "ABC_DEF"},
      {"HTTPServer2go", "HTTP_SERVER_2_GO"},
      {"default", "DEFAULT"},
      {"DeFault", "DEFAULT"},
      {"De-Fault", "DE_FAULT"},
      {"__x", "X"},
      {"a--b  c", "A_B_C"},
      {"", ""},
      {"___", ""},
      {"GPT_5_1_CODEX_MAX_HIGH", "GPT_5_1_CODEX_MAX_HIGH"},
      {"claude-opus-4.5", "CLAUDE_OPUS_4.5"},
      {"café", "CAFé"},
  };
  for (const auto& [name, canonical] : cases) {
    EXPECT_EQ(canonical_variant_key(name), canonical) << name;
    EXPECT_EQ(canonical_variant_key(canonical), canonical) << canonical << " is already canonical";
  }
}

}  // namespace
}  // namespace zq::executors
