/*
 * Runs the quota check and the report against a migrated database, with configurations created
 * through the model and usage rows inserted by plain SQL. Each test sets up its providers, adds
 * usage at chosen ages and compares the returned figures. Dropping a table serves two ends: it
 * forces a database error, and it proves that a path runs no query on that table.
 */
#include "services/usage/quota_manager/quota_manager.h"

#include <gtest/gtest.h>

#include "db/query.h"
#include "db/sql_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::services::quota_manager {
namespace {

using db::models::CreateProviderQuotaConfig;
using db::models::ProviderQuotaConfig;
using db::models::QuotaUtilization;

class QuotaManagerTest : public test::MigratedDbTest {
 protected:
  // Returns the new row's id for later updates; on failure the test is marked failed and the id is
  // empty.
  std::string configure(const CreateProviderQuotaConfig& c) {
    auto r = ProviderQuotaConfig::create(pool(), c);
    EXPECT_TRUE(r) << r.error().message();
    return r ? r->id : std::string();
  }
  // A usage record `ago` before the database's now (an SQLite modifier such
  // as "-3 hours"), or at a fixed old time when `ago` is "old".
  void usage(const std::string& agent, std::int64_t tokens, std::optional<double> cost = std::nullopt,
             const std::string& ago = "+0 seconds") {
    // The age is bound twice, once for the comparison with 'old' and once as the strftime
    // modifier. Both branches write the same text layout with milliseconds, so the stored times
    // compare correctly as strings.
    auto r = db::execute(pool(),
                         "INSERT INTO token_usage_records (executor_type, total_tokens, estimated_cost_usd, created_at)"
                         " VALUES (?, ?, ?, CASE WHEN ? = 'old' THEN '2000-01-01 00:00:00.000'"
                         " ELSE strftime('%Y-%m-%d %H:%M:%f', 'now', ?) END)",
                         agent, tokens, cost, ago, ago);
    // A fatal assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(r) << r.error().message();
  }
  // A failed check is recorded and a default result returned, so the caller's comparisons still
  // run without reading an absent value.
  QuotaUtilization check(std::string_view provider) {
    auto u = QuotaManager::utilization(pool(), provider);
    EXPECT_TRUE(u) << u.error().message();
    return u ? *u : QuotaUtilization{};
  }
  void drop_usage() { ASSERT_TRUE(db::execute(pool(), "DROP TABLE token_usage_records")); }
};

// Usage is still summed when no limit is set; only the ratios stay at zero.
TEST_F(QuotaManagerTest, WithoutLimitsEveryRatioIsZeroAndThereIsCapacity) {
  configure({.provider_id = "anthropic", .plan_tier = "pro"});
  usage("CLAUDE_CODE", 5000);
  const auto u = check("anthropic");
  EXPECT_EQ(u.daily_tokens_used, 5000);
  EXPECT_EQ(u.monthly_tokens_used, 5000);
  EXPECT_EQ(u.daily_utilization, 0.0);
  EXPECT_EQ(u.overall_utilization, 0.0);
  EXPECT_TRUE(u.has_capacity);
  EXPECT_EQ(u.rolling_tokens_used, std::nullopt);
  EXPECT_EQ(u.rolling_utilization, std::nullopt);
}

// Covers both sides of the exhausted mark, with 900 and then 950 of 1000 tokens.
TEST_F(QuotaManagerTest, NinetyPercentWarnsOnceAndNinetyFiveHasNoCapacity) {
  configure(
      {.provider_id = "anthropic", .plan_tier = "pro", .daily_token_limit = 1000, .fallback_provider_id = "openai"});
  usage("CLAUDE_CODE", 900);
  usage("CODEX", 400);                   // another provider's agent
  usage("CLAUDE_CODE", 700, {}, "old");  // outside every window
  {
    test::LogCapture log;
    const auto u = check("anthropic");
    // Exact comparison works because 900 / 1000 is rounded to the same double as the literal 0.9.
    // A total of 0.9 also shows that the 400 and 700 token rows were left out.
    EXPECT_EQ(u.daily_utilization, 0.9);
    EXPECT_EQ(u.overall_utilization, 0.9);
    EXPECT_TRUE(u.has_capacity);
    EXPECT_EQ(u.fallback_provider_id, "openai");
    EXPECT_EQ(log.count("Provider 'anthropic' utilization at 90% \u2014 approaching quota limit"), 1);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  // Brings the sum to 950, exactly the exhausted mark, which already counts as no capacity and no
  // longer warns.
  usage("CLAUDE_CODE", 50);
  test::LogCapture log;
  const auto u = check("anthropic");
  EXPECT_EQ(u.daily_tokens_used, 950);
  EXPECT_EQ(u.daily_utilization, 0.95);
  EXPECT_FALSE(u.has_capacity);
  EXPECT_EQ(log.count("approaching quota limit"), 0);
}

// The same row is checked before and after its billing type changes, so the usage is identical and
// only the type explains the difference.
TEST_F(QuotaManagerTest, AFlatRatePlanSumsNoCostAndAMeteredOneCountsIt) {
  const auto id =
      configure({.provider_id = "openai", .plan_tier = "free", .monthly_cost_limit_usd = 1.0, .billing_type = "free"});
  // The costs add up to 5.0 against a limit of 1.0, which would exhaust the provider if a free
  // plan counted them.
  usage("CODEX", 10, 3.0);
  usage("CODEX", 10, 2.0);
  usage("CODEX", 10);  // no cost: adds nothing
  auto flat = check("openai");
  EXPECT_EQ(flat.monthly_cost_used, 0.0);
  EXPECT_EQ(flat.cost_utilization, 0.0);
  EXPECT_TRUE(flat.has_capacity);

  ASSERT_TRUE(ProviderQuotaConfig::update(pool(), id, {.billing_type = "pay_as_you_go"}));
  const auto metered = check("openai");
  EXPECT_EQ(metered.monthly_cost_used, 5.0);
  // 5.0 / 1.0 shows that a ratio above one is reported as it is.
  EXPECT_EQ(metered.cost_utilization, 5.0);
  EXPECT_EQ(metered.overall_utilization, 5.0);
  EXPECT_FALSE(metered.has_capacity);
}

TEST_F(QuotaManagerTest, TheRollingWindowCountsWhenBothItsLengthAndLimitAreSet) {
  // Three cases: a length without a limit, both, and a limit without a length.
  configure({.provider_id = "anthropic", .plan_tier = "pro", .rolling_window_hours = 5});
  configure({.provider_id = "openai", .plan_tier = "plus", .rolling_window_hours = 5, .rolling_window_limit = 1000});
  configure({.provider_id = "google", .plan_tier = "free", .rolling_window_limit = 10});
  // With a window of 5 hours, the rows aged 3 and 4 hours count and those aged 6 and 10 hours do
  // not.
  usage("CLAUDE_CODE", 300, {}, "-3 hours");
  usage("CLAUDE_CODE", 999, {}, "-10 hours");
  usage("CODEX", 500, {}, "-4 hours");
  usage("CODEX", 999, {}, "-6 hours");
  // Far above the limit of 10, yet without effect because that provider has no window length.
  usage("GEMINI", 999);

  const auto without_limit = check("anthropic");
  EXPECT_EQ(without_limit.rolling_tokens_used, 300);
  EXPECT_EQ(without_limit.rolling_utilization, std::nullopt);
  EXPECT_EQ(without_limit.overall_utilization, 0.0);

  const auto limited = check("openai");
  EXPECT_EQ(limited.rolling_tokens_used, 500);
  EXPECT_EQ(limited.rolling_window_limit, 1000);
  EXPECT_EQ(limited.rolling_utilization, 0.5);
  EXPECT_EQ(limited.overall_utilization, 0.5);

  const auto no_length = check("google");
  EXPECT_EQ(no_length.rolling_tokens_used, std::nullopt);
  EXPECT_EQ(no_length.rolling_utilization, std::nullopt);
  EXPECT_EQ(no_length.rolling_window_limit, 10);
}

// No agent type maps to this provider, so its sums are zero even with the usage table gone.
TEST_F(QuotaManagerTest, AProviderWithoutAgentsIsAnsweredWithoutAnyUsageQuery) {
  configure({.provider_id = "windsurf", .plan_tier = "pro", .daily_token_limit = 1});
  drop_usage();  // any usage sum would fail now
  const auto u = check("windsurf");
  EXPECT_EQ(u.daily_tokens_used, 0);
  EXPECT_EQ(u.monthly_tokens_used, 0);
  EXPECT_TRUE(u.has_capacity);
}

TEST_F(QuotaManagerTest, AMissingConfigurationAndAFailingSumAreErrors) {
  // No configuration exists yet, and the message repeats the id just as the caller spelled it.
  auto missing = QuotaManager::utilization(pool(), "Anthropic");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_provider_not_configured());
  EXPECT_EQ(missing.error().message(), "Provider not configured: Anthropic");

  // With the configuration in place the lookup succeeds, so the error must come from the first
  // usage sum.
  configure({.provider_id = "anthropic", .plan_tier = "pro"});
  drop_usage();
  auto failed = QuotaManager::utilization(pool(), "anthropic");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_database());
  EXPECT_EQ(failed.error().message(), "no such table: token_usage_records");
}

TEST_F(QuotaManagerTest, TheReportListsEnabledProvidersByPriorityAndLeavesFailingOnesOut) {
  configure({.provider_id = "anthropic", .plan_tier = "pro", .priority = 50});
  configure({.provider_id = "windsurf", .plan_tier = "free", .priority = 10});
  configure({.provider_id = "openai", .plan_tier = "plus", .priority = 1});
  // Priority 1 would put this provider first, so its absence below shows that disabled rows are
  // skipped.
  ASSERT_TRUE(db::execute(pool(), "UPDATE provider_quota_configs SET enabled = 0 WHERE provider_id = 'openai'"));
  usage("CLAUDE_CODE", 7);
  usage("CODEX", 7);

  auto report = QuotaManager::utilization_report(pool());
  ASSERT_TRUE(report);
  ASSERT_EQ(report->size(), 2u);
  // The lower priority number comes first: 10 before 50, against the order of creation.
  EXPECT_EQ((*report)[0].provider_id, "windsurf");
  EXPECT_EQ((*report)[1].provider_id, "anthropic");
  EXPECT_EQ((*report)[1].daily_tokens_used, 7);
  // Pins the field order and the nulls of the JSON form. The billing type was not given above, so
  // "subscription" is the default here, independent of the "free" tier.
  EXPECT_EQ(utils::json::to_json((*report)[0]),
            R"({"provider_id":"windsurf","plan_tier":"free","billing_type":"subscription","daily_tokens_used":0,)"
            R"("daily_token_limit":null,"daily_utilization":0.0,"monthly_tokens_used":0,"monthly_token_limit":null,)"
            R"("monthly_utilization":0.0,"rolling_tokens_used":null,"rolling_window_limit":null,)"
            R"("rolling_utilization":null,"monthly_cost_used":0.0,"monthly_cost_limit_usd":null,)"
            R"("cost_utilization":0.0,"overall_utilization":0.0,"has_capacity":true,"priority":10,)"
            R"("fallback_provider_id":null,"data_source":"local_stats","probe_details":null})");

  // Now only the provider with agents fails; the other needs no usage query and stays in the
  // report.
  drop_usage();
  test::LogCapture log;
  report = QuotaManager::utilization_report(pool());
  ASSERT_TRUE(report);
  ASSERT_EQ(report->size(), 1u);
  EXPECT_EQ((*report)[0].provider_id, "windsurf");
  EXPECT_EQ(log.count("Failed to get utilization for anthropic: no such table: token_usage_records"), 1);

  // When the listing itself fails there is nothing to report on, so the whole call returns the
  // error.
  ASSERT_TRUE(db::execute(pool(), "DROP TABLE provider_quota_configs"));
  auto none = QuotaManager::utilization_report(pool());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no such table: provider_quota_configs");
}

}  // namespace
}  // namespace zq::services::quota_manager
