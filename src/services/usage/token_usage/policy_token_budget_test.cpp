/*
 * Runs the budget check against a migrated database and its seeded policies. The fixture's helpers
 * record spending, edit the global policy and call the check, so a test reads as a series of
 * spends and verdicts. Policy edits stay in force for the rest of a test, which makes the order of
 * its steps matter.
 */
#include "services/usage/token_usage/policy_token_budget.h"

#include <gtest/gtest.h>

#include "db/models/token_usage.h"
#include "tests/support/migrated_db.h"

namespace zq::services::token_usage {
namespace {

// The inputs the tests vary; a field left unset is passed on as no value.
struct Check {
  std::optional<std::string> task_id{};
  std::optional<std::string> level{};
  std::optional<ContextUsage> context{};
};

class PolicyTokenBudgetTest : public test::MigratedDbTest {
 protected:
  // Scenario and provider are always passed as unset, so only the complexity level can select a
  // further policy here.
  BudgetCheckResult check(const Check& c) {
    auto r = budget_.check_task_budget(pool(), c.task_id, c.level, std::nullopt, std::nullopt, c.context);
    EXPECT_TRUE(r) << r.error().to_string();
    // A failed check is reported above, and the default result lets the test run on without
    // reading an absent value.
    return r ? *r : BudgetCheckResult{};
  }
  void spend(const std::string& task, std::optional<double> cost, std::int64_t tokens) {
    db::models::CreateTokenUsageRecord r{.task_id = task, .executor_type = "CODEX", .total_tokens = tokens,
                                         .estimated_cost_usd = cost};
    // ASSERT leaves only this helper on failure; the calling test goes on.
    ASSERT_TRUE(db::models::TokenUsageRecord::create(pool(), r));
  }
  // The text is placed straight into the SET clause, so it must be valid SQL assignments.
  void global(const std::string& assignments) {
    ASSERT_TRUE(db::execute(pool(), "UPDATE token_budget_policies SET " + assignments + " WHERE scope = 'global'"));
  }
  PolicyTokenBudget budget_;
};

// The expected numbers are the seeded policies' own, so changing the seeds means changing this
// test.
TEST_F(PolicyTokenBudgetTest, TheSeedsAllowAnEmptyCheckAndMergeTheLevel) {
  const auto empty = check({});
  EXPECT_EQ(utils::json::to_json(empty),
            R"({"allowed":true,"budget":{"max_input_tokens":null,"max_output_tokens":null,"max_thinking_tokens":8000,)"
            R"("max_total_tokens":200000,"max_cost_per_task_usd":0.5,"context_compaction_threshold":0.75,)"
            R"("auto_compact_enabled":true,"source_policies":["global:Global Default"]},"deny_reason":null,)"
            R"("task_accumulated_cost_usd":0.0,"task_accumulated_tokens":0,"should_compact":false,)"
            R"("recommended_thinking_tokens":8000})");
  const auto research = check({.level = "research"});
  EXPECT_EQ(research.budget.max_total_tokens, 300000);
  EXPECT_EQ(research.budget.context_compaction_threshold, 0.6);
  EXPECT_EQ(research.recommended_thinking_tokens, 31999);
  // A level with no policy of its own yields the same budget as no level at all.
  EXPECT_EQ(check({.level = "expert"}).budget, empty.budget);
}

// Covers both limits at their exact edge: 0.25 + 0.25 equals the 0.50 cost limit, and 200000
// equals the token limit. Both must deny.
TEST_F(PolicyTokenBudgetTest, VerdictsByCostThenTokens) {
  spend("exact", 0.25, 1);
  spend("exact", 0.25, 1);
  // Brings the task to 7 tokens while its cost stays at 0.5.
  spend("exact", std::nullopt, 5);  // tokens without cost
  spend("both", 9.0, 300000);
  spend("tokens", 0.1, 200000);
  // No row asks for this task; its record would show up if sums were not kept per task.
  spend("other", 0.3, 10);
  struct Case {
    const char* task;
    bool allowed;
    std::optional<std::string> reason;
    double cost;
    std::int64_t tokens;
  } cases[] = {
      {"exact", false, "Task cost $0.5000 exceeds budget $0.50", 0.5, 7},
      {"both", false, "Task cost $9.0000 exceeds budget $0.50", 9.0, 300000},
      {"tokens", false, "Task tokens 200000 exceeds budget 200000", 0.1, 200000},
      {"nobody", true, std::nullopt, 0.0, 0},
  };
  for (const auto& c : cases) {
    // The window is full, so compaction would be due for any allowed task.
    const auto r = check({.task_id = c.task, .context = ContextUsage{200000, 200000}});
    EXPECT_EQ(r.allowed, c.allowed) << c.task;
    EXPECT_EQ(r.deny_reason, c.reason) << c.task;
    // Exact comparison works because 0.25 + 0.25 is exactly 0.5 in binary.
    EXPECT_EQ(r.task_accumulated_cost_usd, c.cost) << c.task;
    EXPECT_EQ(r.task_accumulated_tokens, c.tokens) << c.task;
    EXPECT_EQ(r.should_compact, c.allowed) << c.task;  // a denial never compacts
    EXPECT_EQ(r.recommended_thinking_tokens, c.allowed ? 8000 : 0) << c.task;
    EXPECT_EQ(r.budget.max_total_tokens, 200000) << c.task;
  }
  // With no token limit, the same 200000 tokens pass, since the task's cost of 0.1 is under 0.5.
  global("max_total_tokens = NULL");
  EXPECT_TRUE(check({.task_id = "tokens"}).allowed);
  // Zero spent already reaches a zero limit, even without a task.
  global("max_cost_per_task_usd = 0");
  EXPECT_EQ(check({}).deny_reason, "Task cost $0.0000 exceeds budget $0.00");
}

// The rows sit on both sides of the 0.75 threshold, then try windows of zero and below and no
// context at all.
TEST_F(PolicyTokenBudgetTest, CompactionAndTheThinkingAllowanceNearTheMoneyLimit) {
  struct Case {
    std::optional<ContextUsage> context;
    bool compact;
  } cases[] = {
      {ContextUsage{150000, 200000}, true},
      {ContextUsage{149999, 200000}, false},
      {ContextUsage{5, 0}, false},
      {ContextUsage{5, -1}, false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(check({.context = c.context}).should_compact, c.compact);
  // The switch overrides even a full window.
  global("auto_compact_enabled = 0");
  EXPECT_FALSE(check({.context = ContextUsage{200000, 200000}}).should_compact);

  // These leave 0.005 and 0.02 of the 0.50 limit, one on each side of the 0.01 mark.
  spend("near", 0.495, 1);
  spend("far", 0.48, 1);
  EXPECT_EQ(check({.task_id = "near"}).recommended_thinking_tokens, 1000);
  EXPECT_EQ(check({.task_id = "far"}).recommended_thinking_tokens, 8000);
  // The policy's limit is now below 1000, so the smaller value wins.
  global("max_thinking_tokens = 500");
  EXPECT_EQ(check({.task_id = "near"}).recommended_thinking_tokens, 500);
}

TEST_F(PolicyTokenBudgetTest, ADatabaseFailureIsABudgetError) {
  // Only the usage table goes, so the policy lookup still works and the error must come from the
  // records query.
  ASSERT_TRUE(db::execute(pool(), "DROP TABLE token_usage_records"));
  auto r = budget_.check_task_budget(pool(), "t", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().to_string().starts_with("Database error: ")) << r.error().to_string();
  EXPECT_TRUE(check({}).allowed);  // no task: no usage query
}

}  // namespace
}  // namespace zq::services::token_usage
