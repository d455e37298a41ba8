/*
 * Checks the detector's arithmetic at its limits and then the analysis step on a real database.
 * The PatternDetector tests build records and policies in memory through small helpers, so each
 * can set just the amounts it cares about. The PatternAnalysisTest fixture inserts rows with
 * chosen timestamps and covers the period bounds, the empty period and a failing policy read.
 */
#include "services/usage/pattern_detector/pattern_detector.h"

#include <gtest/gtest.h>

#include "db/query.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::services::pattern_detector {
namespace {

// The amounts of one record, meant for designated initializers. They are independent: total is not
// derived from input and output, which lets a case cross one limit without touching the others. An
// empty optional stands for a value that was not reported.
struct Usage {
  std::int64_t total = 0;
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::optional<std::int64_t> thinking{};
  std::optional<std::int64_t> cache{};
  std::optional<double> cost{};
};

TokenUsageRecord pattern_record(const Usage& u) {
  TokenUsageRecord r;
  r.total_tokens = u.total;
  r.input_tokens = u.input;
  r.output_tokens = u.output;
  r.thinking_tokens = u.thinking;
  r.cache_read_tokens = u.cache;
  r.estimated_cost_usd = u.cost;
  return r;
}
std::vector<TokenUsageRecord> pattern_records(std::initializer_list<Usage> list) {
  std::vector<TokenUsageRecord> out;
  for (const auto& u : list) out.push_back(pattern_record(u));
  return out;
}
// An empty limit means that the policy does not restrict that amount, so no proposal can arise for
// it.
TokenBudgetPolicy pattern_policy(std::string scope, std::optional<std::int64_t> total,
                                 std::optional<std::int64_t> thinking) {
  TokenBudgetPolicy p;
  p.scope = std::move(scope);
  p.max_total_tokens = total;
  p.max_thinking_tokens = thinking;
  return p;
}

TEST(PatternDetector, BandsByTotalWithSpreadAndPercentiles) {
  // The totals sit directly on both sides of each band limit: 9999 is still trivial and 10000
  // already standard.
  const auto one_each = PatternDetector::compute_complexity_stats(pattern_records(
      {{.total = 9999}, {.total = 10000}, {.total = 49999}, {.total = 50000}, {.total = 149999}, {.total = 150000}}));
  ASSERT_EQ(one_each.size(), 4u);
  const std::pair<const char*, std::uint64_t> bands[] = {
      {"trivial", 1}, {"standard", 2}, {"complex", 2}, {"research", 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(one_each[i].level, bands[i].first);
    EXPECT_EQ(one_each[i].sample_count, bands[i].second);
  }
  EXPECT_EQ(one_each[0].stddev_total_tokens, 0.0);
  EXPECT_EQ(one_each[0].p50_total_tokens, 9999.0);
  EXPECT_EQ(one_each[0].p90_total_tokens, 9999.0);
  EXPECT_EQ(one_each[1].p50_total_tokens, 49999.0);  // of two values, the larger
  // The values 10000 and 49999 have the mean 29999.5 and each lies 19999.5 away from it. Dividing
  // by n - 1 would give a larger figure.
  EXPECT_EQ(one_each[1].stddev_total_tokens, 19999.5);

  std::vector<TokenUsageRecord> ten;
  // Built from 1000 down to 100, so the percentiles come out right only if the detector sorts.
  for (int i = 10; i >= 1; --i)
    ten.push_back(pattern_record({.total = i * 100, .thinking = 10, .cost = i == 1 ? std::optional<double>() : 1.0}));
  const auto s = PatternDetector::compute_complexity_stats(ten).at(0);
  EXPECT_EQ(s.p90_total_tokens, 900.0);  // the ninth smallest
  EXPECT_EQ(s.p50_total_tokens, 600.0);  // index round(4.5) = 5
  EXPECT_EQ(s.avg_thinking_tokens, 10.0);
  EXPECT_EQ(s.avg_cost_usd, 0.9);  // the record without a cost counts in the divisor
}

TEST(PatternDetector, WastePatternsAtTheirThresholds) {
  struct Case {
    const char* name;
    std::vector<TokenUsageRecord> records;
    std::vector<std::string> types;
  };
  // The rows without a type stop exactly at a limit that must be exceeded, or lack the output
  // needed for a ratio. The others pass one limit and stay clear of the rest: in the uncached row,
  // 100 output tokens avoid the first pattern, while 5000 of 100001 is about 5% cached.
  const Case cases[] = {
      {"high input, low output",
       pattern_records({{.total = 10100, .input = 10001, .output = 99, .cost = 0.5}}),
       {"high_input_low_output"}},
      {"output 100", pattern_records({{.total = 10100, .input = 10001, .output = 100}}), {}},
      {"total 5000", pattern_records({{.total = 5000, .input = 10001, .output = 0}}), {}},
      {"thinking 5000", pattern_records({{.total = 6000, .output = 1, .thinking = 5000}}), {}},
      {"thinking without output", pattern_records({{.total = 9000, .output = 0, .thinking = 9000}}), {}},
      {"excessive thinking",
       pattern_records({{.total = 9000, .output = 10, .thinking = 6000}}),
       {"excessive_thinking"}},
      {"input of exactly 100000", pattern_records({{.total = 100000, .input = 100000, .output = 100000}}), {}},
      {"uncached input",
       pattern_records({{.total = 100, .input = 100001, .output = 100, .cache = 5000}}),
       {"low_cache_utilization"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> types;
    for (const auto& w : PatternDetector::detect_waste_patterns(c.records)) types.push_back(w.pattern_type);
    EXPECT_EQ(types, c.types) << c.name;
  }
  // Two records that trigger all three patterns at once: both have high input with little output,
  // only the first has thinking, and their 120000 input tokens are entirely uncached.
  const auto all = PatternDetector::detect_waste_patterns(
      pattern_records({{.total = 10100, .input = 60000, .output = 10, .thinking = 6000, .cost = 0.25},
                       {.total = 10100, .input = 60000, .output = 50, .cost = 0.5}}));
  // The patterns come in a fixed order, which the indexes below rely on.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(utils::json::to_json(all[0]),
            R"({"pattern_type":"high_input_low_output","description":"High input tokens with minimal output )"
            "\u2014"
            R"( possible failed or cancelled requests","affected_records":2,"estimated_waste_usd":0.75,)"
            R"("recommendation":"Consider reducing context size or pre-filtering input for these task types"})");
  EXPECT_EQ(all[1].affected_records, 1u);
  // 50 is five times the 10 output tokens, the share of thinking that is not counted as waste.
  EXPECT_DOUBLE_EQ(all[1].estimated_waste_usd, (6000.0 - 50.0) / 1000000.0 * 75.0);
  EXPECT_EQ(all[2].description, "Cache hit ratio is only 0.0% \u2014 most input tokens are uncached");
  EXPECT_EQ(all[2].affected_records, 2u);
  EXPECT_DOUBLE_EQ(all[2].estimated_waste_usd, 120000.0 * 0.9 / 1000000.0 * 3.0);
}

TEST(PatternDetector, ThinkingEfficiencyIsOutputPerThinkingTokenCapped) {
  EXPECT_EQ(PatternDetector::compute_thinking_efficiency({}), 1.0);
  // Output without any thinking gives the neutral 1, not the cap.
  EXPECT_EQ(PatternDetector::compute_thinking_efficiency(pattern_records({{.output = 5}})), 1.0);
  EXPECT_EQ(PatternDetector::compute_thinking_efficiency(pattern_records({{.output = 50, .thinking = 100}})), 0.5);
  EXPECT_EQ(PatternDetector::compute_thinking_efficiency(pattern_records({{.output = 900, .thinking = 100}})), 5.0);
}

TEST(PatternDetector, AdjustmentsFollowRulesAThenBThenCAgainstTheFirstPolicyOfAScope) {
  // Filled by position: ten samples, 300 thinking tokens on average and a P90 of 1000.
  const ComplexityStats generous{"standard", 10, 0, 0, 300.0, 0, 0, 1000.0};
  // One sample short of the ten that a reduction requires, with everything else unchanged.
  const ComplexityStats nine = [&] {
    auto s = generous;
    s.sample_count = 9;
    return s;
  }();
  // Five samples are just enough for a raise, and 95000 lies above 90% of the limit of 100000.
  const ComplexityStats near{"complex", 5, 0, 0, 0.0, 0, 0, 95000.0};
  // The second standard policy has limits of 1. If it were used, the P90 of 1000 would lead to a
  // raise instead of the cut expected below.
  const std::vector<TokenBudgetPolicy> policies{pattern_policy("complexity:standard", 50000, 8000),
                                                pattern_policy("complexity:standard", 1, 1),
                                                pattern_policy("complexity:complex", 100000, std::nullopt)};
  EXPECT_TRUE(PatternDetector::propose_adjustments({nine}, policies).empty());
  // Proposals follow the order of the statistics and, within a band, the total limit comes before
  // the thinking limit.
  const auto got = PatternDetector::propose_adjustments({generous, near}, policies);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(utils::json::to_json(got[0]),
            R"({"scope":"complexity:standard","field":"max_total_tokens","old_value":50000.0,"new_value":1500.0,)"
            R"("rationale":"P90 usage is 1000 tokens but budget is 50000. Reducing to 1500 (P90 )"
            "\u00d7"
            R"( 1.5) based on 10 samples"})");
  EXPECT_EQ(got[1].field, "max_thinking_tokens");
  EXPECT_EQ(got[1].new_value, 1000.0);  // 300 × 2.5 = 750, raised to the floor
  EXPECT_EQ(got[1].rationale,
            "Average thinking usage is 300 but budget is 8000. Reducing to 1000 (avg \u00d7 2.5). Based on 10 samples");
  EXPECT_EQ(got[2].scope, "complexity:complex");
  // 95000 × 1.3.
  EXPECT_EQ(got[2].new_value, 123500.0);
  EXPECT_EQ(got[2].rationale,
            "P90 usage (95000) is near the budget limit (100000). Increasing to 123500 to reduce throttling. Based on "
            "5 samples");
}

class PatternAnalysisTest : public test::MigratedDbTest {
 protected:
  // Returns void because ASSERT_TRUE leaves the function with a plain return. That ends only this
  // helper, so the calling test continues.
  void usage(const std::string& at, std::int64_t total, std::optional<double> cost) {
    ASSERT_TRUE(db::execute(pool(),
                            "INSERT INTO token_usage_records (executor_type, total_tokens, estimated_cost_usd, "
                            "created_at) VALUES ('CODEX', ?, ?, ?)",
                            total, cost, at));
  }
  PatternAnalysisResult analyze(const std::string& from, const std::string& to) {
    auto r = analyze_usage(pool(), {from, to});
    // The streamed error() is evaluated only when the check fails, which matters because it may
    // not be called on a result that holds a value.
    EXPECT_TRUE(r) << r.error();
    // An empty result after a failure lets the test go on to its other checks.
    return r ? *r : PatternAnalysisResult{};
  }
};

TEST_F(PatternAnalysisTest, ThePeriodsRecordsAreAnalysedAndAnEmptyPeriodIsNoError) {
  EXPECT_EQ(utils::json::to_json(analyze("2026-01-01", "2026-02-01")),
            R"({"period_start":"2026-01-01","period_end":"2026-02-01","total_records":0,"total_cost_usd":0.0,)"
            R"("complexity_stats":[],"waste_patterns":[],"proposed_adjustments":[],"thinking_efficiency":1.0})");
  usage("2026-01-05 10:00:00.000", 100, 0.5);
  // A row without a cost is counted as a record but adds nothing to the sum, which stays at 0.5.
  usage("2026-01-06 10:00:00.000", 20000, std::nullopt);
  // Lies after the period; its cost of 9.0 would show up at once in the total.
  usage("2026-03-01 10:00:00.000", 100, 9.0);
  const auto r = analyze("2026-01-01", "2026-02-01");
  EXPECT_EQ(r.total_records, 2u);
  EXPECT_EQ(r.total_cost_usd, 0.5);
  // The total of 100 is trivial and 20000 is standard; the two bands without records are left out.
  ASSERT_EQ(r.complexity_stats.size(), 2u);
  EXPECT_EQ(analyze("", "2026-02-01").total_records, 2u);            // an empty lower bound limits nothing
  EXPECT_EQ(analyze("2026-01-01", "").total_records, 0u);            // an empty upper bound selects nothing
  // As text, "2026-01-05 10:00:00.000" sorts after its own prefix "2026-01-05", so the record of
  // that day lies beyond the upper bound.
  EXPECT_EQ(analyze("2026-01-05", "2026-01-05").total_records, 0u);  // a bare date ends before its day

  // The records can still be read, so the error must come from the later policy query. This stays
  // at the end because the database is unusable for further analyses.
  ASSERT_TRUE(db::execute(pool(), "DROP TABLE token_budget_policies"));
  EXPECT_EQ(analyze_usage(pool(), {"2026-01-01", "2026-02-01"}).error(),
            "Database error: no such table: token_budget_policies");
}

}  // namespace
}  // namespace zq::services::pattern_detector
