/*
 * Runs the usage and pricing queries on the fixture's pool and checks rows, order, defaults and
 * JSON form. Most usage rows are inserted with raw SQL, so their ids and times are known in
 * advance and results can be compared as short lists of ids or of keys with totals. The usage
 * tests count on starting with an empty usage table, while the pricing tests count on a price list
 * that is already seeded. Several expected values follow from constants in the insert helper, so a
 * change there reaches many tests.
 */
#include "db/models/token_usage.h"

#include <gtest/gtest.h>

#include <regex>

#include "db/models/model_test_support.h"

namespace zq::db::models {
namespace {

// One usage row whose defaults let a test name just the fields it is about. Designated
// initializers must follow declaration order, so moving a member breaks the calls that set it.
struct StoredUsage {
  std::string id{};
  // Rows that keep this default tie on time, so a test that checks the order of the list has to
  // set it.
  std::string created_at = "2026-03-01 10:00:00.000";
  std::string executor_type = "CLAUDE_CODE";
  std::int64_t total_tokens = 100;
  std::optional<std::string> session_id{};
  std::optional<std::string> task_id{};
  std::optional<std::string> project_id{};
  std::optional<double> cost{};
  std::optional<std::int64_t> thinking{};
  std::string scenario = "coding";
};

class TokenUsageTest : public testing::ModelTest {
 protected:
  // Bypasses TokenUsageRecord::create, which leaves id and created_at to the database. Each row
  // gets 1 input and 2 output tokens, so summed input tokens equal the number of rows. Columns not
  // named here are left to the table.
  void store(const StoredUsage& u) {
    run("INSERT INTO token_usage_records (id, created_at, executor_type, total_tokens, input_tokens, output_tokens,"
        " session_id, task_id, project_id, estimated_cost_usd, thinking_tokens, scenario)"
        " VALUES (?, ?, ?, ?, 1, 2, ?, ?, ?, ?, ?, ?)",
        u.id, u.created_at, u.executor_type, u.total_tokens, u.session_id, u.task_id, u.project_id, u.cost, u.thinking,
        u.scenario);
  }

  // Returns the ids in query order. A failed query is reported with EXPECT, since the fatal ASSERT
  // macros need a function returning void, and then gives an empty list.
  std::vector<std::string> ids(const TokenUsageQuery& q) {
    auto found = TokenUsageRecord::find_by_query(pool(), q);
    EXPECT_TRUE(found) << found.error().message();
    std::vector<std::string> out;
    if (found)
      for (const auto& r : *found) out.push_back(r.id);
    return out;
  }
};

TEST_F(TokenUsageTest, CreateWithTheRequiredKeysOnlyFillsTheDefaultsAndStoresCountsAsGiven) {
  CreateTokenUsageRecord create{.executor_type = "CLAUDE_CODE",
                                .input_tokens = 500,
                                .output_tokens = 400,
                                .total_tokens = 10,
                                .context_window = 200000};
  auto r = TokenUsageRecord::create(pool(), create);
  ASSERT_TRUE(r) << r.error().message();
  // Id and time differ from run to run, so only their shape is checked. The time has the same text
  // form that the date filters compare with.
  EXPECT_TRUE(std::regex_match(r->id, std::regex("[0-9a-f]{32}"))) << r->id;
  EXPECT_TRUE(std::regex_match(r->created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << r->created_at;
  EXPECT_EQ(r->executor_profile, "DEFAULT");
  EXPECT_EQ(r->scenario, "coding");
  EXPECT_EQ(r->action_type, "initial");
  EXPECT_EQ(r->total_tokens, 10);  // not computed from the other counts
  EXPECT_EQ(r->thinking_tokens, std::nullopt);
  EXPECT_EQ(r->cache_read_tokens, std::nullopt);
  EXPECT_EQ(r->cache_write_tokens, std::nullopt);
  EXPECT_EQ(r->estimated_cost_usd, std::nullopt);
  // Pins the key order and shows that absent optionals are written as null instead of being
  // dropped. Id and time are copied from the record because they cannot be predicted.
  EXPECT_EQ(utils::json::to_json(*r),
            R"({"id":")" + r->id +
                R"(","execution_process_id":null,"session_id":null,"task_id":null,"assistant_id":null,)"
                R"("project_id":null,"executor_type":"CLAUDE_CODE","executor_profile":"DEFAULT","model_name":null,)"
                R"("input_tokens":500,"output_tokens":400,"thinking_tokens":null,"cache_read_tokens":null,)"
                R"("cache_write_tokens":null,"total_tokens":10,"context_window":200000,"estimated_cost_usd":null,)"
                R"("scenario":"coding","action_type":"initial","created_at":")" +
                r->created_at + R"("})");
}

TEST_F(TokenUsageTest, TheListFiltersByEveryPresentValueAsBoundTextNewestFirst) {
  // Rows go in oldest first, so the expected newest-first lists cannot come from insertion order.
  store({.id = "feb", .created_at = "2026-02-28 23:59:59.999", .session_id = "s1", .project_id = "p1"});
  // The empty session id is a stored value, distinct from null. The task id holds a quote and a
  // comment mark that would change the statement if it were spliced in as text.
  store({.id = "mar1", .created_at = "2026-03-01 08:00:00.000", .session_id = "", .task_id = "t' OR 1=1 --"});
  store({.id = "mar2", .created_at = "2026-03-02 08:00:00.000", .session_id = "s1", .project_id = "p2",
         .scenario = "testing"});
  const std::vector<std::string> all{"mar2", "mar1", "feb"};
  // The cases only read, so they share the three rows and can stand in any order; the name labels
  // a failure.
  struct Case {
    const char* name;
    TokenUsageQuery query;
    std::vector<std::string> expected;
  } cases[] = {
      {"no filter", {}, all},
      {"bare to_date excludes that day", {.to_date = "2026-03-01"}, {"feb"}},
      {"to_date at the day's last millisecond", {.to_date = "2026-03-01 23:59:59.999"}, {"mar1", "feb"}},
      {"bare from_date includes that day", {.from_date = "2026-03-01"}, {"mar2", "mar1"}},
      {"empty session id is a filter", {.session_id = ""}, {"mar1"}},
      {"empty to_date matches nothing", {.to_date = ""}, {}},
      {"empty from_date matches all", {.from_date = ""}, all},
      {"filters combine with AND", {.session_id = "s1", .project_id = "p2"}, {"mar2"}},
      {"scenario", {.scenario = "testing"}, {"mar2"}},
      {"value nobody has", {.executor_type = "CODEX"}, {}},
      {"quotes and SQL text are values", {.task_id = "t' OR 1=1 --"}, {"mar1"}},
      {"quotes and SQL text match nothing else", {.session_id = "' OR ''='"}, {}},
      {"limit and offset", {.limit = 1, .offset = 1}, {"mar1"}},
      {"a negative limit lists all the rest", {.limit = -1, .offset = 1}, {"mar1", "feb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.name;
}

TEST_F(TokenUsageTest, TheListTakesAHundredByDefault) {
  // One row more than the default limit is the smallest number that shows the cut. The rows tie on
  // time, so the size is checked and not which row is missing.
  for (int i = 0; i < 101; ++i) store({.id = "r" + std::to_string(i)});
  EXPECT_EQ(ids({}).size(), 100u);
}

TEST_F(TokenUsageTest, TotalsOfAnEmptyTableAndOfNullCountsAreZero) {
  auto empty = TokenUsageRecord::stats(pool(), {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(utils::json::to_json(*empty),
            R"({"total_input_tokens":0,"total_output_tokens":0,"total_thinking_tokens":0,"total_cache_read_tokens":0,)"
            R"("total_tokens":0,"total_estimated_cost_usd":0.0,"record_count":0,"avg_tokens_per_interaction":0.0})");
  // With no records there are no groups, whereas the plain totals above still give one row of
  // zeros.
  EXPECT_EQ(TokenUsageRecord::grouped_stats(pool(), {})->size(), 0u);
  EXPECT_EQ(TokenUsageRecord::find_anomalies(pool(), {})->size(), 0u);

  // Cost and thinking tokens stay null in both rows, so their sums rest on COALESCE. The odd sum
  // of 301 makes the average 150.5, which integer division would miss.
  store({.id = "a", .total_tokens = 100});
  store({.id = "b", .total_tokens = 201});
  auto nulls = TokenUsageRecord::stats(pool(), {.group_by = "task", .limit = 0});  // both ignored
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->total_estimated_cost_usd, 0.0);
  EXPECT_EQ(nulls->total_thinking_tokens, 0);
  EXPECT_EQ(nulls->record_count, 2);
  EXPECT_EQ(nulls->avg_tokens_per_interaction, 150.5);
}

TEST_F(TokenUsageTest, TotalsAndGroupsOverTheSelection) {
  // Rows a and b share a day and a project but neither task nor agent type; c shares task and
  // agent type with a, on another day and under an empty project. Each grouping therefore splits
  // the same 450 tokens in its own way.
  store({.id = "a", .created_at = "2026-03-01 10:00:00.000", .total_tokens = 100, .task_id = "t1",
         .project_id = "p1", .cost = 0.25, .thinking = 7});
  store({.id = "b", .created_at = "2026-03-01 11:00:00.000", .executor_type = "CODEX", .total_tokens = 300,
         .project_id = "p1", .cost = 0.5});
  store({.id = "c", .created_at = "2026-03-02 10:00:00.000", .total_tokens = 50, .task_id = "t1", .project_id = ""});

  auto p1 = TokenUsageRecord::stats(pool(), {.project_id = "p1"});
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->total_tokens, 400);
  // 0.25 and 0.5 are exact in binary, so the sum can be compared without a tolerance.
  EXPECT_EQ(p1->total_estimated_cost_usd, 0.75);
  EXPECT_EQ(p1->total_thinking_tokens, 7);
  // Two rows with 1 input token each, as written by store.
  EXPECT_EQ(p1->total_input_tokens, 2);
  EXPECT_EQ(TokenUsageRecord::stats(pool(), {.project_id = ""})->record_count, 1);
  EXPECT_EQ(TokenUsageRecord::stats(pool(), {.to_date = ""})->record_count, 0);
  EXPECT_EQ(TokenUsageRecord::stats(pool(), {.from_date = "2026-03-02"})->record_count, 1);

  using Groups = std::vector<std::pair<std::string, std::int64_t>>;
  // Reduces each group to its key and total and keeps the returned order, so the comparisons check
  // the sorting as well.
  auto groups = [&](StatsQuery q) {
    Groups out;
    const auto found = TokenUsageRecord::grouped_stats(pool(), q);
    for (const auto& g : *found) out.emplace_back(g.group_key, g.total_tokens);
    return out;
  };
  const Groups by_executor{{"CODEX", 300}, {"CLAUDE_CODE", 150}};
  EXPECT_EQ(groups({}), by_executor);
  EXPECT_EQ(groups({.group_by = "day"}), (Groups{{"2026-03-01", 400}, {"2026-03-02", 50}}));
  // Row b has no task and lands under 'unknown'; a and c add up to 100 + 50 for t1.
  EXPECT_EQ(groups({.group_by = "task"}), (Groups{{"unknown", 300}, {"t1", 150}}));
  // The empty project of c stays a key of its own, because only null is replaced.
  EXPECT_EQ(groups({.group_by = "project"}), (Groups{{"p1", 400}, {"", 50}}));
  // Matching is exact, so other case, a near miss and SQL text all end in the default grouping;
  // the last shows that the text does not reach the statement.
  EXPECT_EQ(groups({.group_by = "Day"}), by_executor);
  EXPECT_EQ(groups({.group_by = "projects"}), by_executor);
  EXPECT_EQ(groups({.group_by = "day; DROP TABLE token_usage_records"}), by_executor);
  // The limit counts groups and applies after sorting, so the day with the larger total remains.
  EXPECT_EQ(groups({.group_by = "day", .limit = 1}), (Groups{{"2026-03-01", 400}}));
  EXPECT_EQ(groups({.project_id = "p1' --", .group_by = "day"}), Groups{});
  auto grouped = TokenUsageRecord::grouped_stats(pool(), {.project_id = "p1"});
  // Within p1 the CODEX total of 300 beats 100, which puts it in front.
  EXPECT_EQ(utils::json::to_json(grouped->front()),
            R"({"group_key":"CODEX","total_input_tokens":1,"total_output_tokens":2,"total_thinking_tokens":0,)"
            R"("total_tokens":300,"total_estimated_cost_usd":0.5,"record_count":1})");
}

TEST_F(TokenUsageTest, AnomaliesExceedThreeTimesTheirAgentTypesAverageOverTheWholeTable) {
  // The only CODEX record sets its own average, so its bar is 15000 and 5000 stays below it. The
  // other four rows sum to 1300, which puts their bar at 975, and big alone passes.
  store({.id = "solo", .executor_type = "CODEX", .total_tokens = 5000, .project_id = "p1"});
  store({.id = "a", .total_tokens = 100, .project_id = "p2"});
  store({.id = "b", .total_tokens = 100, .project_id = "p2"});
  store({.id = "c", .total_tokens = 100, .project_id = "p2"});
  store({.id = "big", .total_tokens = 1000, .project_id = "p1"});
  auto ids_of = [&](AnomalyQuery q) {
    std::vector<std::string> out;
    const auto found = TokenUsageRecord::find_anomalies(pool(), q);
    for (const auto& r : *found) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids_of({}), std::vector<std::string>{"big"});  // 1000 > 3 × 325; one record never exceeds itself
  // If the average were taken within p1, big would be the only record of its type there and would
  // drop out.
  EXPECT_EQ(ids_of({.project_id = "p1"}), std::vector<std::string>{"big"});  // averaged over every project
  EXPECT_EQ(ids_of({.project_id = "p2"}), std::vector<std::string>{});
  EXPECT_EQ(ids_of({.limit = 0}), std::vector<std::string>{});
}

// The prices come from the database setup and not from this test, so a change to the seeded models
// has to be repeated in the list below.
TEST_F(TokenUsageTest, SeedPricesInProviderThenModelOrder) {
  auto all = ModelPricing::find_all(pool());
  ASSERT_TRUE(all);
  std::vector<std::string> pairs{};
  for (const auto& p : *all) pairs.push_back(p.provider_id + "/" + p.model_name);
  EXPECT_EQ(pairs, (std::vector<std::string>{
                       "anthropic/claude-haiku-4.5", "anthropic/claude-opus-4.6", "anthropic/claude-sonnet-4.5",
                       "deepseek/deepseek-r1", "deepseek/deepseek-v3", "google/gemini-2.0-flash",
                       "google/gemini-2.0-pro", "openai/gpt-4o", "openai/o1", "openai/o3-mini", "qwen/qwen-max",
                       "qwen/qwen-plus"}));
  // Position 7, counted from zero, is openai/gpt-4o in the list just checked; a new seed that
  // sorts earlier moves it.
  const auto& gpt = (*all)[7];
  EXPECT_TRUE(std::regex_match(gpt.id, std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(utils::json::to_json(gpt), R"({"id":")" + gpt.id +
                                           R"(","provider_id":"openai","model_name":"gpt-4o","input_cost_per_1m":2.5,)"
                                           R"("output_cost_per_1m":10.0,"thinking_cost_per_1m":null,)"
                                           R"("cache_read_cost_per_1m":1.25,"cache_write_cost_per_1m":null,)"
                                           R"("context_window":128000,"updated_at":")" +
                                           gpt.updated_at + R"("})");
  EXPECT_EQ((*ModelPricing::find_by_provider_model(pool(), "google", "gemini-2.0-pro"))->cache_read_cost_per_1m,
            0.315);
  // The seeded name is all lower case. The star unwraps the expected and leaves an empty optional,
  // which reads as false: no match is not an error.
  EXPECT_FALSE(*ModelPricing::find_by_provider_model(pool(), "anthropic", "Claude-Haiku-4.5"));
}

TEST_F(TokenUsageTest, PriceCreateUpdateAndDelete) {
  auto created = ModelPricing::create(pool(), {.provider_id = "acme",
                                               .model_name = "m1",
                                               .input_cost_per_1m = -1.0,
                                               .output_cost_per_1m = 2.0,
                                               .context_window = 0});
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->thinking_cost_per_1m, std::nullopt);
  EXPECT_EQ(created->cache_write_cost_per_1m, std::nullopt);
  EXPECT_EQ(created->input_cost_per_1m, -1.0);

  // This pair is among the seeded prices, so the insert breaks the uniqueness of provider and
  // model.
  auto twice = ModelPricing::create(pool(), {.provider_id = "openai", .model_name = "gpt-4o"});
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().is_unique_violation());

  // An old fixed time makes a later write visible without depending on the clock's resolution. The
  // thinking price gives the update below a stored value to keep.
  run("UPDATE model_pricing SET thinking_cost_per_1m = 9.0, updated_at = '2020-01-01 00:00:00.000' WHERE id = ?",
      created->id);
  auto unchanged = ModelPricing::update(pool(), created->id, {});
  ASSERT_TRUE(unchanged && *unchanged);
  EXPECT_EQ((*unchanged)->updated_at, "2020-01-01 00:00:00.000");

  // Setting a field to {} is the same as leaving it out; the output price alone makes this a
  // change.
  auto changed = ModelPricing::update(pool(), created->id, {.output_cost_per_1m = 3.5, .thinking_cost_per_1m = {}});
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ((*changed)->output_cost_per_1m, 3.5);
  EXPECT_EQ((*changed)->thinking_cost_per_1m, 9.0);  // null keeps the stored price
  EXPECT_EQ((*changed)->input_cost_per_1m, -1.0);
  EXPECT_NE((*changed)->updated_at, "2020-01-01 00:00:00.000");

  // Gives the rename a row to collide with: the id stays the same, but acme/m2 is then taken.
  run("INSERT INTO model_pricing (provider_id, model_name) VALUES ('acme', 'm2')");
  auto clash = ModelPricing::update(pool(), created->id, {.model_name = "m2"});
  ASSERT_FALSE(clash);
  EXPECT_TRUE(clash.error().is_unique_violation());
  // The rejected update leaves the row under its old name.
  EXPECT_EQ((*ModelPricing::find_by_id(pool(), created->id))->model_name, "m1");

  // Both calls give a success holding nothing, because the row is looked up before the body is
  // checked for changes.
  EXPECT_EQ(*ModelPricing::update(pool(), "no-such-id", {.model_name = "x"}), std::nullopt);
  EXPECT_EQ(*ModelPricing::update(pool(), "no-such-id", {}), std::nullopt);
  EXPECT_EQ(*ModelPricing::delete_(pool(), "no-such-id"), 0);
  EXPECT_EQ(*ModelPricing::delete_(pool(), created->id), 1);
}

}  // namespace
}  // namespace zq::db::models
