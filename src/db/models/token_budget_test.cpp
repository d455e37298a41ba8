/*
 * Checks policy storage, the merge into one budget and snapshot reads against a database that
 * starts with five seeded policies: four complexity ones at priority 10 and a global one at
 * priority 0. The fixture's helpers unwrap query results, so the tests can compare plain values.
 * Several expected counts and limits come straight from the seeds, so changing the seeds means
 * changing those numbers too.
 */
#include "db/models/token_budget.h"

#include <gtest/gtest.h>

#include "db/models/model_test_support.h"

namespace zq::db::models {
namespace {

using Sources = std::vector<std::string>;

// Both helpers use EXPECT because gtest's ASSERT macros need a function returning void. On failure
// they return a default value, so the test goes on without dereferencing an error.
class TokenBudgetTest : public testing::ModelTest {
 protected:
  TokenBudgetPolicy create(const CreateTokenBudgetPolicy& body) {
    auto p = TokenBudgetPolicy::create(pool(), body);
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : TokenBudgetPolicy{};
  }

  // Arguments left out stay absent, so their scopes are not queried at all.
  EffectiveBudget effective(std::optional<std::string> level, std::optional<std::string> scenario = std::nullopt,
                            std::optional<std::string> provider = std::nullopt) {
    auto b = TokenBudgetPolicy::find_effective(pool(), level, scenario, provider);
    EXPECT_TRUE(b) << b.error().message();
    return b ? *b : EffectiveBudget{};
  }
};

TEST_F(TokenBudgetTest, SeedPoliciesListByPriorityAndCreatedAt) {
  auto all = TokenBudgetPolicy::find_all(pool());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 5u);
  // The four seeds tie on priority, and the loop checks no order among them.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ((*all)[i].priority, 10);
    EXPECT_TRUE((*all)[i].scope.starts_with("complexity:"));
  }
  // Refers into the vector held by `all`, so it must not be used once `all` is assigned again
  // below.
  const auto& global = (*all)[4];
  // The id and timestamps are spliced in from the row itself; everything else is pinned, including
  // key order and nulls.
  EXPECT_EQ(utils::json::to_json(global),
            R"({"id":")" + global.id +
                R"(","name":"Global Default","scope":"global","max_input_tokens":null,"max_output_tokens":null,)"
                R"("max_thinking_tokens":8000,"max_total_tokens":200000,"max_cost_per_task_usd":0.5,)"
                R"("context_compaction_threshold":0.75,"auto_compact_enabled":true,"enabled":true,"priority":0,)"
                R"("created_at":")" +
                global.created_at + R"(","updated_at":")" + global.updated_at + R"("})");

  // Both rows tie with the global seed at priority 0, so created_at decides: 2000, the seed, then
  // 2999, at indexes 4 to 6 behind the four complexity rows.
  run("INSERT INTO token_budget_policies (name, priority, created_at) VALUES ('later', 0, '2999-01-01 00:00:00.000')");
  run("INSERT INTO token_budget_policies (name, priority, created_at) VALUES ('earlier', 0, '2000-01-01 00:00:00.000')");
  all = TokenBudgetPolicy::find_all(pool());
  EXPECT_EQ((*all)[4].name, "earlier");
  EXPECT_EQ((*all)[5].name, "Global Default");
  EXPECT_EQ((*all)[6].name, "later");
}

TEST_F(TokenBudgetTest, CreateStoresAbsentLimitsAsNullAndKeepsAnEmptyScope) {
  const auto p = create({.name = "Only a name"});
  EXPECT_EQ(p.scope, "global");
  // The seeded global policy has 8000 here, but an absent limit must come back empty, not filled
  // with a default.
  EXPECT_EQ(p.max_thinking_tokens, std::nullopt);
  EXPECT_EQ(p.max_cost_per_task_usd, std::nullopt);
  EXPECT_EQ(p.context_compaction_threshold, std::nullopt);
  EXPECT_EQ(p.max_total_tokens, std::nullopt);
  EXPECT_TRUE(p.auto_compact_enabled);
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.priority, 0);
  EXPECT_EQ(p.id.size(), 32u);
  // Only an absent scope becomes "global"; an empty string counts as given and is stored.
  EXPECT_EQ(create({.name = "", .scope = ""}).scope, "");
}

TEST_F(TokenBudgetTest, UpdateWritesOnlyWhatIsGiven) {
  const auto p = create({.name = "p", .max_total_tokens = 10});
  // Sets a known old timestamp, so a later write shows as a change without waiting for the clock.
  run("UPDATE token_budget_policies SET updated_at = '2020-01-01 00:00:00.000' WHERE id = ?", p.id);

  // Nothing is set, so update takes its read-only path and the old timestamp survives.
  auto same = TokenBudgetPolicy::update(pool(), p.id, {.max_total_tokens = std::nullopt});
  ASSERT_TRUE(same && *same);
  EXPECT_EQ((*same)->updated_at, "2020-01-01 00:00:00.000");
  EXPECT_EQ((*same)->max_total_tokens, 10);

  // False is a given value, distinct from an absent one, so both flags must be written.
  auto off = TokenBudgetPolicy::update(pool(), p.id, {.auto_compact_enabled = false, .enabled = false});
  ASSERT_TRUE(off && *off);
  EXPECT_FALSE((*off)->enabled);
  EXPECT_FALSE((*off)->auto_compact_enabled);
  EXPECT_EQ((*off)->max_total_tokens, 10);
  EXPECT_NE((*off)->updated_at, "2020-01-01 00:00:00.000");
  // Reads the raw column to confirm that false is stored as 0, apart from the mapping back to
  // bool.
  EXPECT_EQ(one<std::int64_t>("SELECT auto_compact_enabled FROM token_budget_policies WHERE id = ?", p.id), 0);
  EXPECT_EQ(TokenBudgetPolicy::find_all(pool())->size(), 6u);  // still listed

  // The quote and semicolon must come back unchanged, which holds because the name is bound as a
  // value and not joined into the SQL.
  auto renamed = TokenBudgetPolicy::update(pool(), p.id, {.name = "x'; DROP TABLE token_budget_policies; --"});
  ASSERT_TRUE(renamed && *renamed);
  EXPECT_EQ((*renamed)->name, "x'; DROP TABLE token_budget_policies; --");

  // The two calls cover both paths for an unknown id: an UPDATE that matches no row, and the plain
  // lookup for an empty body.
  EXPECT_EQ(*TokenBudgetPolicy::update(pool(), "missing", {.name = "x"}), std::nullopt);
  EXPECT_EQ(*TokenBudgetPolicy::update(pool(), "missing", {}), std::nullopt);
  EXPECT_EQ(*TokenBudgetPolicy::delete_(pool(), "missing"), 0);
  EXPECT_EQ(*TokenBudgetPolicy::delete_(pool(), p.id), 1);
  EXPECT_EQ(TokenBudgetPolicy::find_all(pool())->size(), 5u);
}

TEST_F(TokenBudgetTest, TheSeedsMergeAsTheWorkedExamplesSay) {
  // The level's policy lowers the global total from 200000 to 50000 and the cost from 0.5 to 0.25.
  // No seed has the coding or anthropic scope, so neither appears among the sources.
  const auto standard = effective("standard", "coding", "anthropic");
  EXPECT_EQ(standard, (EffectiveBudget{.max_thinking_tokens = 8000,
                                       .max_total_tokens = 50000,
                                       .max_cost_per_task_usd = 0.25,
                                       .context_compaction_threshold = 0.75,
                                       .auto_compact_enabled = true,
                                       .source_policies = {"global:Global Default",
                                                           "complexity:standard:Standard Tasks"}}));
  const auto research = effective("research");
  EXPECT_EQ(research.max_thinking_tokens, 31999);
  EXPECT_EQ(research.max_total_tokens, 300000);
  EXPECT_EQ(research.max_cost_per_task_usd, 2.0);
  EXPECT_EQ(research.context_compaction_threshold, 0.6);
  EXPECT_EQ(research.source_policies, (Sources{"global:Global Default", "complexity:research:Research Tasks"}));
  const auto none = effective(std::nullopt);
  // The fields not named here use the struct's defaults, which equal the global seed's 8000, 0.5
  // and 0.75.
  EXPECT_EQ(none, (EffectiveBudget{.max_total_tokens = 200000, .source_policies = {"global:Global Default"}}));
  EXPECT_EQ(effective("Standard"), none);  // case-sensitive
  // The whole text becomes part of one scope value, which equals no stored scope, so the global
  // policy applies alone.
  EXPECT_EQ(effective("standard' OR '1'='1"), none);
}

TEST_F(TokenBudgetTest, AScenarioPolicyWinsOnlyAbovePrioritiesOfTheOtherSpecificPolicies) {
  // Priority 5 is below the complexity seed's 10, so Ops is applied first and its 80000 and false
  // are then overwritten by 150000 and true.
  const auto ops = create({.name = "Ops", .scope = "scenario:devops", .max_total_tokens = 80000,
                           .auto_compact_enabled = false, .priority = 5});
  auto b = effective("complex", "devops", "anthropic");
  EXPECT_EQ(b.max_total_tokens, 150000);
  EXPECT_TRUE(b.auto_compact_enabled);
  EXPECT_EQ(b.source_policies,
            (Sources{"global:Global Default", "scenario:devops:Ops", "complexity:complex:Complex Tasks"}));

  // At 20 Ops is applied last and wins with 80000 and false. The limits it leaves empty keep the
  // values of the complexity policy, such as 16000 thinking tokens.
  ASSERT_TRUE(TokenBudgetPolicy::update(pool(), ops.id, {.priority = 20}));
  b = effective("complex", "devops", "anthropic");
  EXPECT_EQ(b.max_total_tokens, 80000);
  EXPECT_FALSE(b.auto_compact_enabled);
  EXPECT_EQ(b.max_thinking_tokens, 16000);
  EXPECT_EQ(b.max_cost_per_task_usd, 0.75);
  EXPECT_EQ(b.context_compaction_threshold, 0.65);
  EXPECT_EQ(b.source_policies,
            (Sources{"global:Global Default", "complexity:complex:Complex Tasks", "scenario:devops:Ops"}));
}

TEST_F(TokenBudgetTest, OnlyEnabledPoliciesOfTheExactScopesApply) {
  run("DELETE FROM token_budget_policies");
  create({.name = "Off", .scope = "provider:anthropic", .max_total_tokens = 1});
  // Needs no WHERE because "Off" is the sole row at this point; the policies created afterwards
  // start enabled.
  run("UPDATE token_budget_policies SET enabled = 0");
  // Differs from "global" by case alone. Were it matched, its limit of 2 would show up in
  // max_total_tokens.
  create({.name = "Upper", .scope = "Global", .max_total_tokens = 2});
  create({.name = "Low", .scope = "global", .max_cost_per_task_usd = 1.0, .priority = 0});
  create({.name = "High", .scope = "global", .max_cost_per_task_usd = 3.0, .priority = 100});
  create({.name = "Bare", .scope = "provider:anthropic", .auto_compact_enabled = false});
  auto b = effective(std::nullopt, std::nullopt, "anthropic");
  EXPECT_EQ(b.max_total_tokens, std::nullopt);
  EXPECT_EQ(b.max_cost_per_task_usd, 3.0);
  EXPECT_FALSE(b.auto_compact_enabled);  // a policy without limits still sets it
  // High follows Low within the global group, and Bare comes last despite its priority of 0,
  // because the other scopes form the second group.
  EXPECT_EQ(b.source_policies, (Sources{"global:Low", "global:High", "provider:anthropic:Bare"}));

  // Its 0.1 beats the 3.0 of High although High has priority 100, since priorities are compared
  // within a group, not across the two.
  create({.name = "Zero", .scope = "provider:anthropic", .max_cost_per_task_usd = 0.1, .priority = 0});
  EXPECT_EQ(effective(std::nullopt, std::nullopt, "anthropic").max_cost_per_task_usd, 0.1);
}

TEST_F(TokenBudgetTest, ResolutionOfNoPoliciesIsTheDefaultsAndAppliesAnyScopeItIsGiven) {
  EXPECT_EQ(resolve_effective_budget({}), EffectiveBudget{});
  EXPECT_EQ(utils::json::to_json(EffectiveBudget{}),
            R"({"max_input_tokens":null,"max_output_tokens":null,"max_thinking_tokens":8000,"max_total_tokens":null,)"
            R"("max_cost_per_task_usd":0.5,"context_compaction_threshold":0.75,"auto_compact_enabled":true,)"
            R"("source_policies":[]})");
  // Filtering by scope is the query's work in find_effective; the merge itself applies whatever
  // policy it is handed.
  TokenBudgetPolicy other{.name = "O", .scope = "provider:openai", .max_input_tokens = 5};
  const auto b = resolve_effective_budget({other});
  EXPECT_EQ(b.max_input_tokens, 5);
  EXPECT_EQ(b.source_policies, Sources{"provider:openai:O"});
}

TEST_F(TokenBudgetTest, SnapshotsNewestFirstByTypeAndLimit) {
  // The columns left out take the table's defaults, which the JSON check at the end shows as "{}"
  // for both policies and 0 for the sample size.
  const char* insert =
      "INSERT INTO strategy_snapshots (id, snapshot_type, rationale, created_at) VALUES (?, ?, 'why', ?)";
  run(insert, "a", "budget_adjustment", "2026-01-01 00:00:00.000");
  run(insert, "b", "weekly_analysis", "2026-01-02 00:00:00.000");
  run(insert, "c", "", "2026-01-03 00:00:00.000");
  // Reduces the rows to their ids, so selection and order are compared together. It expects a
  // successful query.
  auto ids = [](const std::expected<std::vector<StrategySnapshot>, DbError>& found) {
    std::vector<std::string> out;
    for (const auto& s : *found) out.push_back(s.id);
    return out;
  };
  EXPECT_EQ(ids(StrategySnapshot::find_recent(pool(), 20)), (Sources{"c", "b", "a"}));
  EXPECT_EQ(ids(StrategySnapshot::find_recent(pool(), 2)), (Sources{"c", "b"}));
  EXPECT_EQ(ids(StrategySnapshot::find_by_type(pool(), "budget_adjustment", 20)), Sources{"a"});
  // The empty type matches row c alone; it does not act as a wildcard.
  EXPECT_EQ(ids(StrategySnapshot::find_by_type(pool(), "", 20)), Sources{"c"});
  // Index 2 is the oldest of the three rows, since the newest comes first.
  const auto a = (*StrategySnapshot::find_recent(pool(), 20))[2];
  EXPECT_EQ(utils::json::to_json(a),
            R"({"id":"a","snapshot_type":"budget_adjustment","old_policy_json":"{}","new_policy_json":"{}",)"
            R"("rationale":"why","impact_summary":null,"analysis_period_start":null,"analysis_period_end":null,)"
            R"("sample_size":0,"created_at":"2026-01-01 00:00:00.000"})");
}

}  // namespace
}  // namespace zq::db::models
