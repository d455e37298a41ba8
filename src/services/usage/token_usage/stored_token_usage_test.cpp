#include "services/usage/token_usage/stored_token_usage.h"

#include <gtest/gtest.h>

#include "tests/support/migrated_db.h"

namespace zq::services::token_usage {
namespace {

class StoredTokenUsageTest : public test::MigratedDbTest {
 protected:
  std::optional<double> estimate(std::string_view agent, std::optional<std::string> model, std::uint32_t in,
                                 std::uint32_t out) {
    return usage_.estimate_cost_usd(pool(), agent, model, in, out);
  }
  StoredTokenUsage usage_;
};

TEST_F(StoredTokenUsageTest, PricesByTheExactModelOrTheProvidersFirstRow) {
  struct Case {
    const char* agent;
    std::optional<std::string> model;
    std::uint32_t in, out;
    std::optional<double> cost;
  } cases[] = {
      {"CLAUDE_CODE", "claude-sonnet-4.5", 1'000'000, 100'000, 4.5},
      {"CLAUDE_CODE", std::nullopt, 1'000'000, 100'000, 1.5},  // claude-haiku-4.5 comes first
      {"CLAUDE_CODE", "claude-sonnet-4-5-20250929", 1'000'000, 0, std::nullopt},
      {"CLAUDE_CODE", "Claude-Sonnet-4.5", 1, 1, std::nullopt},
      {"CODEX", std::nullopt, 1'000'000, 0, 2.5},  // gpt-4o
      {"GEMINI", std::nullopt, 1'000'000, 1'000'000, 0.5},
      {"QWEN_CODE", std::nullopt, 1'000'000, 0, 1.6},
      {"CURSOR_AGENT", std::nullopt, 1'000'000, 0, std::nullopt},
      {"unknown", std::nullopt, 1'000'000, 0, std::nullopt},
      {"CLAUDE_CODE", "deepseek-r1", 1'000'000, 0, std::nullopt},
      {"CLAUDE_CODE", "claude-opus-4.6", 0, 0, 0.0},
      {"CLAUDE_CODE", "x' OR '1'='1", 1, 1, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(estimate(c.agent, c.model, c.in, c.out), c.cost) << c.agent << " " << c.model.value_or("-");
}

TEST_F(StoredTokenUsageTest, ANegativeZeroEstimateIsZeroAndAnUnreadablePriceListNone) {
  ASSERT_TRUE(db::execute(pool(), "UPDATE model_pricing SET input_cost_per_1m = -1.0, output_cost_per_1m = -1.0"));
  const auto zero = estimate("CLAUDE_CODE", std::nullopt, 0, 0);
  ASSERT_TRUE(zero);
  EXPECT_FALSE(std::signbit(*zero));
  ASSERT_TRUE(db::execute(pool(), "DROP TABLE model_pricing"));
  EXPECT_EQ(estimate("CLAUDE_CODE", std::nullopt, 1, 1), std::nullopt);
}

TEST_F(StoredTokenUsageTest, ARecordIsStoredAsGiven) {
  CreateTokenUsageRecord record{.task_id = "t", .executor_type = "CODEX", .total_tokens = 7, .estimated_cost_usd = 0.1};
  ASSERT_TRUE(usage_.create_record(pool(), record));
  auto stored = db::models::TokenUsageRecord::find_by_query(pool(), {.task_id = "t"});
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].estimated_cost_usd, 0.1);
  EXPECT_EQ((*stored)[0].executor_type, "CODEX");
}

}  // namespace
}  // namespace zq::services::token_usage
