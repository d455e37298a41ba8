/*
 * Checks the report's calculation steps on hand-built records and the whole report on a migrated
 * database. The pure tests call shift_date and the generator's static methods directly and pin
 * down order, thresholds and rounding. The database tests insert rows through the fixture's
 * helpers and then call generate_weekly_report, so the created_at given to a row decides whether
 * it counts for the period, for the week before or for neither.
 */
#include "services/usage/weekly_report/weekly_report.h"

#include <gtest/gtest.h>

#include <regex>

#include "db/query.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::services::weekly_report {
namespace {

using db::models::TokenUsageRecord;
using pattern_detector::PatternAnalysisResult;
using pattern_detector::WastePattern;

TokenUsageRecord weekly_record(std::string executor, std::int64_t tokens, std::optional<double> cost,
                               std::string at = "2026-01-01 00:00:00.000") {
  TokenUsageRecord r;
  r.executor_type = std::move(executor);
  r.total_tokens = tokens;
  r.estimated_cost_usd = cost;
  r.created_at = std::move(at);
  return r;
}

// The step of seven days follows the calendar: 2025-03-01 goes back over a 28-day February to the
// 22nd, and 2024-03-05 passes the leap day to reach the 27th. A well-formed date that does not
// exist, 2025-02-30, comes back unchanged like any other text.
TEST(ShiftDate, MovesPlainDatesAndKeepsEverythingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-01", "2025-02-22"},
      {"2025-03-07", "2025-02-28"},
      {"2025-03-03", "2025-02-24"},
      {"2024-03-05", "2024-02-27"},
      {"2025-03-01 00:00:00", "2025-03-01 00:00:00"},
      {"2025-03-01T10:00:00Z", "2025-03-01T10:00:00Z"},
      {"", ""},
      {"tomorrow", "tomorrow"},
      {"2025-02-30", "2025-02-30"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(shift_date(from, -7), to) << from;
}

TEST(WeeklyReportGenerator, DaysInOrderAndProvidersSummed) {
  // The records are out of date order on purpose of the check below. CURSOR and CURSOR_AGENT fall
  // under one provider, giving 10 + 20 tokens and 1.0 + 2.0 dollars; the record without a cost
  // still counts its tokens but adds 0.0 dollars.
  const std::vector<TokenUsageRecord> records{weekly_record("CURSOR", 10, 1.0, "2026-01-02 09:00:00.000"),
                                              weekly_record("CODEX", 5, std::nullopt, "2026-01-01 23:59:59.999"),
                                              weekly_record("CURSOR_AGENT", 20, 2.0, "2026-01-02 10:00:00.000"),
                                              weekly_record("MYSTERY", 1, 1.0, "x")};
  const auto days = WeeklyReportGenerator::compute_daily_trend(records);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0], (DailyUsageTrend{"2026-01-01", 5, 0.0, 1}));
  EXPECT_EQ(days[1], (DailyUsageTrend{"2026-01-02", 30, 3.0, 2}));
  // A created_at shorter than ten characters becomes a day of its own, sorted as text after the
  // digits.
  EXPECT_EQ(days[2].date, "x");
  const auto providers = WeeklyReportGenerator::compute_provider_breakdown(records, 4.0);
  ASSERT_EQ(providers.size(), 3u);
  // The share is 3.0 of the passed total of 4.0, hence 75.
  EXPECT_EQ(providers[0], (ProviderCostBreakdown{"cursor", 30, 3.0, 2, 75.0}));
  EXPECT_EQ(providers[1].provider_id, "unknown");
  EXPECT_EQ(providers[2], (ProviderCostBreakdown{"openai", 5, 0.0, 1, 0.0}));
  // A total of zero gives a share of 0.0 instead of a division by zero.
  EXPECT_EQ(WeeklyReportGenerator::compute_provider_breakdown(records, 0.0)[0].percentage_of_total, 0.0);
}

TEST(WeeklyReportGenerator, RecommendationsInTheirOrderWithTheirThresholds) {
  PatternAnalysisResult analysis;
  // Savings of 1.0, 0.1 and 1.5 come out as medium, low and high, and the results keep the order
  // of the patterns rather than being sorted by priority.
  analysis.waste_patterns = {WastePattern{"high_input_low_output", "", 1, 1.0, "Trim the input"},
                             WastePattern{"low_cache_utilization", "", 1, 0.1, "Cache more"},
                             WastePattern{"excessive_thinking", "", 1, 1.5, "Think less"}};
  analysis.thinking_efficiency = 0.25;
  analysis.proposed_adjustments.resize(2);
  const auto got = WeeklyReportGenerator::generate_recommendations(
      analysis, {ProviderCostBreakdown{"anthropic", 1, 2.5, 1, 100.0}}, 20.5);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0],
            (Recommendation{"medium", "waste_reduction", "Reduce high input low output waste", "Trim the input", 1.0}));
  EXPECT_EQ(got[1].priority, "low");
  EXPECT_EQ(got[2].priority, "high");
  // The estimate is a fifth of the provider's cost: 2.5 * 0.2 = 0.5.
  EXPECT_EQ(got[3], (Recommendation{"medium", "model_optimization", "Diversify away from anthropic (100% of cost)",
                                    "Consider routing trivial tasks to cheaper models or providers", 0.5}));
  EXPECT_EQ(got[4].title, "Cost increased 20% vs last week");  // 20.5 to the nearest even whole number
  EXPECT_EQ(got[5].description, "Thinking:output ratio is 0.25. Consider reducing thinking token budgets");
  EXPECT_EQ(got[6].title, "2 budget adjustments recommended");
  // A cost of 2.0 at a 100% share and a trend of 20.0 stay silent, while 2.5 and 20.5 above each
  // gave a recommendation.
  EXPECT_TRUE(WeeklyReportGenerator::generate_recommendations(
                  PatternAnalysisResult{}, {ProviderCostBreakdown{"anthropic", 1, 2.0, 1, 100.0}}, 20.0)
                  .empty());
}

class WeeklyReportTest : public test::MigratedDbTest {
 protected:
  // ASSERT_TRUE in a void helper leaves only the helper; the calling test records the failure and
  // runs on.
  void usage(const std::string& at, std::int64_t total, std::optional<double> cost) {
    ASSERT_TRUE(db::execute(pool(),
                            "INSERT INTO token_usage_records (executor_type, total_tokens, estimated_cost_usd, "
                            "created_at) VALUES ('CLAUDE_CODE', ?, ?, ?)",
                            total, cost, at));
  }
  void snapshot(const std::string& at) {
    ASSERT_TRUE(db::execute(
        pool(), "INSERT INTO strategy_snapshots (snapshot_type, rationale, created_at) VALUES ('t', 'r', ?)", at));
  }
};

TEST_F(WeeklyReportTest, AnEmptyPeriodStillListsTheLatestSnapshots) {
  snapshot("1999-01-01 00:00:00.000");
  auto r = generate_weekly_report(pool(), {"2026-01-08", "2026-01-15"});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->total_interactions, 0u);
  EXPECT_EQ(r->avg_cost_per_interaction, 0.0);
  EXPECT_EQ(r->cost_trend_vs_last_week, 0.0);
  EXPECT_TRUE(r->recommendations.empty());
  EXPECT_EQ(r->estimated_total_savings_usd, 0.0);
  EXPECT_EQ(r->strategy_changes.size(), 1u);
  EXPECT_EQ(r->pattern_analysis.thinking_efficiency, 1.0);
  EXPECT_TRUE(std::regex_match(r->generated_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")))
      << r->generated_at;
}

TEST_F(WeeklyReportTest, TrendsAgainstTheWeekBefore) {
  usage("2026-01-02 10:00:00.000", 10, std::nullopt);  // the week before
  usage("2026-01-09 10:00:00.000", 15, 3.0);
  auto r = generate_weekly_report(pool(), {"2026-01-08", "2026-01-15"});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->total_tokens_used, 15);
  // (15 - 10) / 10 * 100 = 50.
  EXPECT_EQ(r->token_trend_vs_last_week, 50.0);
  EXPECT_EQ(r->cost_trend_vs_last_week, 0.0);  // no cost the week before
  EXPECT_EQ(r->avg_cost_per_interaction, 3.0);
  ASSERT_EQ(r->provider_breakdown.size(), 1u);
  EXPECT_EQ(r->recommendations.size(), 1u);  // anthropic carries all of $3
  EXPECT_DOUBLE_EQ(r->estimated_total_savings_usd, 0.6);
  // Bounds with a time compare the period with itself.
  r = generate_weekly_report(pool(), {"2026-01-08 00:00:00", "2026-01-15 00:00:00"});
  EXPECT_EQ(r->token_trend_vs_last_week, 0.0);
}

TEST_F(WeeklyReportTest, FailuresNameTheirStep) {
  // The usage query still works without this table, so the failure arises in the analysis, and its
  // own message is wrapped in a second prefix.
  ASSERT_TRUE(db::execute(pool(), "DROP TABLE token_budget_policies"));
  EXPECT_EQ(generate_weekly_report(pool(), {"a", "b"}).error().to_string(),
            "Analysis error: Database error: no such table: token_budget_policies");
  // With both tables gone the usage query fails first, which leaves a single prefix. Dropping this
  // table first would hide the analysis case.
  ASSERT_TRUE(db::execute(pool(), "DROP TABLE token_usage_records"));
  EXPECT_EQ(generate_weekly_report(pool(), {"a", "b"}).error().to_string(),
            "Database error: no such table: token_usage_records");
}

}  // namespace
}  // namespace zq::services::weekly_report
