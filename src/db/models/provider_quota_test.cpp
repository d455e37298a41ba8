/*
 * Runs the quota configuration and routing decision queries against the test pool and checks the
 * rows they give back. The fixture's create and update helpers go through the models' own calls,
 * while run and decision write raw SQL where a test needs a column value the models set
 * themselves, above all a timestamp. Two kinds of check recur: exact JSON text, which fixes key
 * order and null handling, and ordered lists, which fix the sorting and filtering done by the
 * queries.
 */
#include "db/models/provider_quota.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "db/models/model_test_support.h"

namespace zq::db::models {
namespace {

using utils::json::TriState;

// Both record helpers report a failed query as a test failure and then return a default record, so
// the test goes on to its own checks instead of reading a missing value.
class ProviderQuotaTest : public testing::ModelTest {
 protected:
  // The message after EXPECT_TRUE is built only when the check fails, so error() is not called on
  // a successful result.
  ProviderQuotaConfig create(const CreateProviderQuotaConfig& body) {
    auto c = ProviderQuotaConfig::create(pool(), body);
    EXPECT_TRUE(c) << c.error().message();
    return c ? *c : ProviderQuotaConfig{};
  }
  ProviderQuotaConfig update(const std::string& id, const UpdateProviderQuotaConfig& form) {
    auto c = ProviderQuotaConfig::update(pool(), id, form);
    EXPECT_TRUE(c) << c.error().message();
    return c ? *c : ProviderQuotaConfig{};
  }
  // A decision of `task` stored at `created_at`.
  void decision(const std::optional<std::string>& task, const std::string& created_at) {
    // Goes round RoutingDecision::create so that created_at can be chosen; the history order then
    // depends on the test's data and not on the clock. A task of nullopt is stored as NULL.
    run("INSERT INTO routing_decisions (task_id, complexity_level, selected_provider_id, created_at)"
        " VALUES (?, 'standard', 'anthropic', ?)",
        task, created_at);
  }
};

TEST_F(ProviderQuotaTest, CreateWithTheTwoRequiredValuesFillsTheDefaults) {
  const auto c = create({.provider_id = "anthropic", .plan_tier = "pro"});
  // The id is not part of the request: it comes back as 32 lower-case hex digits without dashes.
  EXPECT_TRUE(std::regex_match(c.id, std::regex("[0-9a-f]{32}"))) << c.id;
  EXPECT_EQ(c.priority, 100);
  EXPECT_EQ(c.reset_schedule, "monthly");
  EXPECT_EQ(c.billing_type, "subscription");
  EXPECT_TRUE(c.enabled);
  // Compares the whole text, so a renamed, reordered or dropped key fails here. Unset limits must
  // appear as null and not be left out. The id and both times differ on each run and are therefore
  // taken from the record itself.
  EXPECT_EQ(utils::json::to_json(c),
            R"({"id":")" + c.id +
                R"(","provider_id":"anthropic","plan_tier":"pro","daily_token_limit":null,)"
                R"("monthly_token_limit":null,"monthly_cost_limit_usd":null,"rolling_window_hours":null,)"
                R"("rolling_window_limit":null,"priority":100,"fallback_provider_id":null,"reset_schedule":"monthly",)"
                R"("enabled":true,"billing_type":"subscription","created_at":")" +
                c.created_at + R"(","updated_at":")" + c.updated_at + R"("})");
  // Fixed-width text with milliseconds, such as 2020-01-01 00:00:00.000, sorts as text in time
  // order.
  EXPECT_TRUE(std::regex_match(c.created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
}

TEST_F(ProviderQuotaTest, ASecondConfigurationOfOneProviderIsRefusedAndTheFirstKept) {
  // The first row has a limit of 5 and the second request has none, so a create that replaced the
  // row would show in both the tier and the limit.
  create({.provider_id = "openai", .plan_tier = "plus", .daily_token_limit = 5});
  auto twice = ProviderQuotaConfig::create(pool(), {.provider_id = "openai", .plan_tier = "pro"});
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().is_unique_violation());
  auto kept = ProviderQuotaConfig::find_by_provider(pool(), "openai");
  // The outer test is for a query that failed, the inner one for a query that ran and found no
  // row.
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->plan_tier, "plus");
  EXPECT_EQ((*kept)->daily_token_limit, 5);
}

TEST_F(ProviderQuotaTest, AnEmptyUpdateWritesNothingAndNullClearsOnlyTheNullableColumns) {
  const auto c = create({.provider_id = "google",
                         .plan_tier = "ai_pro",
                         .daily_token_limit = 10,
                         .monthly_token_limit = 20,
                         .fallback_provider_id = "openai"});
  // Puts updated_at far in the past so that any later write shows. Two real stamps could fall in
  // the same millisecond and look unchanged.
  run("UPDATE provider_quota_configs SET updated_at = '2020-01-01 00:00:00.000' WHERE id = ?", c.id);

  const auto same = update(c.id, {});
  EXPECT_EQ(same.updated_at, "2020-01-01 00:00:00.000");
  EXPECT_EQ(same.daily_token_limit, 10);

  // Parsed from JSON so that null and absent are told apart as a client sends them.
  auto form = utils::json::from_json<UpdateProviderQuotaConfig>(
      R"({"plan_tier":null,"daily_token_limit":null,"fallback_provider_id":null,"priority":null,"enabled":false})");
  // The form has to parse even though plan_tier and priority are null; the update below treats
  // those nulls like absent keys.
  ASSERT_TRUE(form) << form.error().to_string();
  EXPECT_TRUE(form->daily_token_limit.is_null());
  EXPECT_TRUE(form->monthly_token_limit.is_absent());
  const auto cleared = update(c.id, *form);
  // plan_tier was sent as null but keeps its value, as does priority further down, because those
  // columns have no empty state. daily_token_limit is nullable and goes from 10 to nullopt, while
  // monthly_token_limit was absent and stays 20.
  EXPECT_EQ(cleared.plan_tier, "ai_pro");
  EXPECT_EQ(cleared.daily_token_limit, std::nullopt);
  EXPECT_EQ(cleared.monthly_token_limit, 20);
  EXPECT_EQ(cleared.fallback_provider_id, std::nullopt);
  EXPECT_EQ(cleared.priority, 100);
  EXPECT_FALSE(cleared.enabled);
  EXPECT_NE(cleared.updated_at, "2020-01-01 00:00:00.000");

  const auto set = update(c.id, {.monthly_cost_limit_usd = TriState<double>(2.5), .billing_type = "pay_as_you_go"});
  EXPECT_EQ(set.monthly_cost_limit_usd, 2.5);
  EXPECT_EQ(set.billing_type, "pay_as_you_go");
}

TEST_F(ProviderQuotaTest, AnUpdateOfAnUnknownIdIsRowNotFoundWithOrWithoutChanges) {
  // An empty form writes nothing to an existing row, so a missing id has to be noticed without
  // relying on a changed row. The second form covers the path that does write.
  for (const auto& form : {UpdateProviderQuotaConfig{}, UpdateProviderQuotaConfig{.plan_tier = "pro"}}) {
    auto missing = ProviderQuotaConfig::update(pool(), "nope", form);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), DbErrorKind::RowNotFound);
  }
  // Deleting differs from updating: an unknown id is a success.
  EXPECT_TRUE(ProviderQuotaConfig::delete_(pool(), "nope"));
}

TEST_F(ProviderQuotaTest, ListsByPriorityAndTheEnabledListLeavesDisabledOnesOut) {
  // Lower numbers come first. The priorities are a = 5, b = 100 by default and c = 1, which gives
  // c, a, b, an order that differs from both insertion and name order.
  const auto a = create({.provider_id = "a", .plan_tier = "t", .priority = 5});
  create({.provider_id = "b", .plan_tier = "t"});
  const auto c = create({.provider_id = "c", .plan_tier = "o'brien", .priority = 1});
  EXPECT_EQ(c.plan_tier, "o'brien");
  update(a.id, {.enabled = false});

  auto all = ProviderQuotaConfig::find_all(pool());
  ASSERT_TRUE(all);
  std::vector<std::string> order;
  for (const auto& q : *all) order.push_back(q.provider_id);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));

  auto enabled = ProviderQuotaConfig::find_enabled_ordered(pool());
  ASSERT_TRUE(enabled);
  // The vector is reused, so the first list has to go before the second is collected.
  order.clear();
  for (const auto& q : *enabled) order.push_back(q.provider_id);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b"}));

  auto disabled = ProviderQuotaConfig::find_by_provider(pool(), "a");
  ASSERT_TRUE(disabled && *disabled);
  EXPECT_FALSE((*disabled)->enabled);
  // The whole text has to be compared as one provider id. Were it pasted into the statement, the
  // condition would hold for every row and a record would come back.
  auto quoted = ProviderQuotaConfig::find_by_provider(pool(), "c' OR '1'='1");
  ASSERT_TRUE(quoted);
  EXPECT_FALSE(*quoted);
}

TEST_F(ProviderQuotaTest, ADecisionIsStoredWithEveryFieldAndReadBack) {
  // Leaves out execution_process_id, session_id and estimated_cost_usd, which must then read back
  // as null.
  const CreateRoutingDecision d{.task_id = "2b5e0000-1111-4222-8333-444455556666",
                                .complexity_level = "complex",
                                .complexity_score = 0.62,
                                .complexity_signals = R"({"prompt_length":12})",
                                .selected_provider_id = "openai",
                                .selected_model = "gpt-4o",
                                .original_executor = "CLAUDE_CODE",
                                .routed_executor = "CODEX",
                                .fallback_used = true,
                                .fallback_reason = "quota_exhausted",
                                .provider_utilization = 0.5};
  auto stored = RoutingDecision::create(pool(), d);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->id.size(), 32u);
  // complexity_signals is stored and written as text, so its inner quotes come out escaped and it
  // does not become a nested object.
  EXPECT_EQ(utils::json::to_json(*stored),
            R"({"id":")" + stored->id +
                R"(","execution_process_id":null,"task_id":"2b5e0000-1111-4222-8333-444455556666",)"
                R"("session_id":null,"complexity_level":"complex","complexity_score":0.62,)"
                R"("complexity_signals":"{\"prompt_length\":12}","selected_provider_id":"openai",)"
                R"("selected_model":"gpt-4o","original_executor":"CLAUDE_CODE","routed_executor":"CODEX",)"
                R"("fallback_used":true,"fallback_reason":"quota_exhausted","provider_utilization":0.5,)"
                R"("estimated_cost_usd":null,"created_at":")" +
                stored->created_at + R"("})");
}

TEST_F(ProviderQuotaTest, HistoryIsNewestFirstByLimitOrByTaskWithoutOne) {
  // 55 rows exceed the limit of 50 used below, so both the cut and the uncut task list can be
  // seen. The two-digit seconds keep text order equal to time order. With the three rows that
  // follow, the table holds 58.
  for (int i = 0; i < 55; ++i) decision("t1", fmt::format("2026-01-01 00:00:{:02}.000", i));
  decision("t2", "2026-02-01 00:00:00.000");
  decision("t2", "2026-02-02 00:00:00.000");
  decision(std::nullopt, "2026-03-01 00:00:00.000");

  // A failed query yields an empty list, so the comparison fails instead of reading a missing
  // value.
  const auto times = [](const std::expected<std::vector<RoutingDecision>, DbError>& rows) {
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.created_at);
    return out;
  };
  auto recent = RoutingDecision::find_recent(pool(), 50);
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 50u);
  // The newest row has no task, so the recent list must not drop decisions without one.
  EXPECT_EQ(recent->front().created_at, "2026-03-01 00:00:00.000");
  EXPECT_TRUE(RoutingDecision::find_recent(pool(), 0)->empty());
  // SQLite reads a negative LIMIT as no limit, so all 55 + 2 + 1 rows come back.
  EXPECT_EQ(RoutingDecision::find_recent(pool(), -1)->size(), 58u);
  EXPECT_EQ(times(RoutingDecision::find_by_task(pool(), "t2")),
            (std::vector<std::string>{"2026-02-02 00:00:00.000", "2026-02-01 00:00:00.000"}));
  EXPECT_EQ(RoutingDecision::find_by_task(pool(), "t1")->size(), 55u);
  EXPECT_TRUE(RoutingDecision::find_by_task(pool(), "")->empty());
  // Task ids are matched case-sensitively: t2 has two rows, T2 none.
  EXPECT_TRUE(RoutingDecision::find_by_task(pool(), "T2")->empty());
}

}  // namespace
}  // namespace zq::db::models
