/*
 * Exercises the token routes end to end: records with their totals, prices, budget policies, the
 * budget check and scenario detection. Requests go through the fixture's server, and the answers
 * are compared as parsed JSON. The price and budget tests count on the rows that a fresh database
 * already holds, so their expected sizes change when those rows do. Later tests send SQL as ids
 * and drop tables, to see what reaches the database and what does not need it.
 */
#include "server/routes/routes_test_fixture.h"

#include <fmt/format.h>

#include <cctype>
#include <string_view>

namespace zq::server::routes::testing {
namespace {

using Tokens = ApiTest;
using J = nlohmann::json;

// The general text that record routes give for a database failure, in place of the cause.
const std::string kInternal = "An internal error occurred. Please try again.";

TEST_F(Tokens, RecordsAreCreatedListedAndTotalled) {
  auto created = call("POST", "/api/tokens/records",
                      J{{"executor_type", "CODEX"}, {"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 15},
                           {"context_window", 1000}, {"project_id", "p'1"}, {"estimated_cost_usd", 0.1}});
  ASSERT_EQ(created.status, 200u) << created.body;
  const auto record = J::parse(created.body)["data"];
  // The request named no profile, so this value is filled in on creation.
  EXPECT_EQ(record["executor_profile"], "DEFAULT");
  // Counts the fields of the answer, including those the request left out.
  EXPECT_EQ(record.size(), 20u);
  // Lacks the output and total counts and the context window, which makes it the wrong shape (422)
  // rather than a bad value (400).
  EXPECT_EQ(call("POST", "/api/tokens/records", J{{"executor_type", "CODEX"}, {"input_tokens", 1}}).status, 422u);
  // A count below zero is refused, not stored.
  for (const char* count : {"input_tokens", "output_tokens", "thinking_tokens", "cache_read_tokens",
                            "cache_write_tokens", "total_tokens", "context_window", "estimated_cost_usd"}) {
    // Valid as it stands, so the one field set to -1 next is the sole reason for the refusal.
    J negative{{"executor_type", "CODEX"}, {"input_tokens", 1}, {"output_tokens", 1}, {"total_tokens", 2},
               {"context_window", 10}};
    negative[count] = -1;
    auto refused = call("POST", "/api/tokens/records", negative);
    EXPECT_EQ(refused.status, 400u) << count;
    EXPECT_EQ(J::parse(refused.body)["message"], fmt::format("`{}` must not be negative", count));
  }
  // The second accepted record; its 85 tokens and the first one's 15 give the total of 100 checked
  // below, and 100 / 2 = 50 on average. A refused record that had been stored would break both
  // figures.
  call("POST", "/api/tokens/records",
       J{{"executor_type", "CODEX"}, {"input_tokens", 1}, {"output_tokens", 1}, {"total_tokens", 85},
            {"context_window", 1000}, {"task_id", "t"}});

  // %27 is the quote in "p'1", so the filter must both decode the value and cope with a quote in
  // it.
  auto listed = J::parse(call("GET", "/api/tokens/records?project_id=p%271").body);
  ASSERT_EQ(listed["data"].size(), 1u);
  EXPECT_EQ(listed["data"][0]["id"], record["id"]);
  EXPECT_EQ(call("GET", "/api/tokens/records?limit=ten").status, 400u);

  auto stats = J::parse(call("GET", "/api/tokens/stats?group_by=task").body)["data"];
  EXPECT_EQ(stats["total_tokens"], 100);
  EXPECT_EQ(stats["record_count"], 2);
  EXPECT_EQ(stats["avg_tokens_per_interaction"], 50.0);
  auto grouped = J::parse(call("GET", "/api/tokens/stats/grouped?group_by=task").body)["data"];
  ASSERT_TRUE(grouped.is_array());
  EXPECT_EQ(grouped[0]["group_key"], "t");
  // The first record has no task, and such records are gathered under the key "unknown".
  EXPECT_EQ(grouped[1]["group_key"], "unknown");
  // Finding nothing gives an empty array, not null.
  EXPECT_EQ(J::parse(call("GET", "/api/tokens/anomalies?project_id=x").body)["data"], J::array());
}

TEST_F(Tokens, PricesAreListedChangedAndAPairTwiceIsAConflict) {
  auto list = J::parse(call("GET", "/api/tokens/pricing").body)["data"];
  // These prices are there before the test adds any; the count is used again below to show that
  // refused requests add none.
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list[0]["model_name"], "claude-haiku-4.5");

  const J pair{{"provider_id", "openai"}, {"model_name", "gpt-4o"}, {"input_cost_per_1m", 1},
                  {"output_cost_per_1m", 1}, {"context_window", 1}};
  // The pair is among the prices already present, so even the first POST of it is a conflict.
  auto twice = call("POST", "/api/tokens/pricing", pair);
  EXPECT_EQ(twice.status, 409u);
  EXPECT_EQ(J::parse(twice.body)["message"], "A price for model \"gpt-4o\" of provider \"openai\" exists already");
  auto no_window = pair;
  no_window.erase("context_window");
  // A new model name rules out the conflict, so the 422 can come from the missing context_window
  // alone.
  no_window["model_name"] = "new";
  EXPECT_EQ(call("POST", "/api/tokens/pricing", no_window).status, 422u);
  EXPECT_EQ(J::parse(call("GET", "/api/tokens/pricing").body)["data"].size(), 12u);

  auto fresh = pair;
  fresh["model_name"] = "new";
  auto created = J::parse(call("POST", "/api/tokens/pricing", fresh).body)["data"];
  EXPECT_TRUE(created["thinking_cost_per_1m"].is_null());
  const std::string id = created["id"];
  // Sends a single field, since an update does not need the whole price.
  auto changed = J::parse(call("PUT", "/api/tokens/pricing/" + id, J{{"output_cost_per_1m", 2.5}}).body);
  EXPECT_EQ(changed["data"]["output_cost_per_1m"], 2.5);

  for (const char* path : {"/api/tokens/pricing/nope", "/api/tokens/budgets/nope"}) {
    // Carries a field for each family, so the same body serves both paths.
    auto put = call("PUT", path, J{{"name", "x"}, {"model_name", "x"}});
    ASSERT_EQ(put.status, 200u) << path;
    // Changing an id that does not exist is a success with null data, and the envelope still shows
    // its four keys.
    EXPECT_EQ(J::parse(put.body), (J{{"success", true}, {"data", nullptr}, {"error_data", nullptr},
                                           {"message", nullptr}}))
        << path;
    // Deleting an unknown id is likewise no error and answers false, where a real deletion answers
    // true.
    EXPECT_EQ(J::parse(call("DELETE", path).body)["data"], false) << path;
  }
  EXPECT_EQ(J::parse(call("DELETE", "/api/tokens/pricing/" + id).body)["data"], true);
}

TEST_F(Tokens, BudgetsAreKeptAndChecked) {
  auto list = J::parse(call("GET", "/api/tokens/budgets").body)["data"];
  // These policies exist from the start, and the general one is listed last.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4]["name"], "Global Default");
  auto created = J::parse(call("POST", "/api/tokens/budgets", J{{"name", "Ops"}, {"scope", "scenario:devops"},
                                                                       {"max_total_tokens", 80000},
                                                                       {"priority", 20}})
                                 .body)["data"];
  EXPECT_TRUE(created["max_cost_per_task_usd"].is_null());
  // A null name and a fraction where a whole number belongs are both refused by the JSON reader.
  EXPECT_EQ(call("POST", "/api/tokens/budgets", J{{"name", nullptr}}).status, 422u);
  EXPECT_EQ(call("POST", "/api/tokens/budgets", J{{"name", "x"}, {"max_total_tokens", 1.5}}).status, 422u);

  // Matches the policy just created by its scenario, and uses 150000 / 200000 = 0.75 of the
  // window.
  auto check = call("POST", "/api/tokens/budget-check",
                    J{{"complexity_level", "complex"}, {"scenario", "devops"},
                         {"context_usage", {{"used_tokens", 150000}, {"total_window", 200000}}}});
  ASSERT_EQ(check.status, 200u) << check.body;
  auto result = J::parse(check.body)["data"];
  EXPECT_EQ(result["allowed"], true);
  // This limit is the new policy's, so the scenario rule won over the policies that were there
  // before.
  EXPECT_EQ(result["budget"]["max_total_tokens"], 80000);
  EXPECT_EQ(result["should_compact"], true);  // 0.75 of the window against the complex tasks' 0.65
  // context_usage may be absent, but when given it needs its total_window too.
  EXPECT_EQ(call("POST", "/api/tokens/budget-check", J{{"context_usage", {{"used_tokens", 1}}}}).status, 422u);

  const std::string id = created["id"];
  // Turning a policy off is a partial update like that of a price, sent with one field.
  EXPECT_EQ(J::parse(call("PUT", "/api/tokens/budgets/" + id, J{{"enabled", false}}).body)["data"]["enabled"],
            false);
  EXPECT_EQ(J::parse(call("DELETE", "/api/tokens/budgets/" + id).body)["data"], true);
}

// Every byte but letters and digits as %XX, so the id reaches the route whole.
std::string tokens_path_segment(std::string_view id) {
  std::string out;
  // The loop variable is unsigned because isalnum is undefined for negative values, which a plain
  // char may hold. For example "x' OR" becomes "x%27%20OR".
  for (const unsigned char c : id) out += std::isalnum(c) ? std::string(1, char(c)) : fmt::format("%{:02X}", c);
  return out;
}

// Path ids are bound values: quotes and SQL in them find no row and change none.
TEST_F(Tokens, IdsHoldingQuotesAndSqlFindNothingAndChangeNothing) {
  const auto prices = J::parse(call("GET", "/api/tokens/pricing").body)["data"];
  const auto budgets = J::parse(call("GET", "/api/tokens/budgets").body)["data"];
  const std::string price = prices[0]["id"], budget = budgets[0]["id"];
  // Has fields for prices and for budgets, so a statement that did hit a row in either table would
  // change it visibly.
  const J change{{"name", "changed"}, {"model_name", "changed"}, {"output_cost_per_1m", 99}, {"enabled", false}};
  // Some ids try to make the condition true for every row or to add a second statement, and "%"
  // would match everything under LIKE. The last two begin with a real id, so a quote that ended
  // the value early would hit an existing row.
  const std::vector<std::string> ids{"x' OR '1'='1",
                                     "' OR 1=1 --",
                                     "\" OR \"\"=\"",
                                     "1; DROP TABLE model_pricing; --",
                                     "1; DROP TABLE token_budget_policies; --",
                                     "%",
                                     price + "' OR '1'='1",
                                     budget + "' --"};
  for (const auto& id : ids) {
    for (const std::string family : {"/api/tokens/pricing/", "/api/tokens/budgets/"}) {
      const std::string path = family + tokens_path_segment(id);
      auto put = call("PUT", path, change);
      ASSERT_EQ(put.status, 200u) << path << ": " << put.body;
      // Null data means that no row was updated, and false below that none was deleted.
      EXPECT_TRUE(J::parse(put.body)["data"].is_null()) << path;
      auto removed = call("DELETE", path);
      ASSERT_EQ(removed.status, 200u) << path << ": " << removed.body;
      EXPECT_EQ(J::parse(removed.body)["data"], false) << path;
    }
  }
  // Comparing the complete lists also catches a change to a row other than the one aimed at, and a
  // table that was dropped.
  EXPECT_EQ(J::parse(call("GET", "/api/tokens/pricing").body)["data"], prices);
  EXPECT_EQ(J::parse(call("GET", "/api/tokens/budgets").body)["data"], budgets);
}

TEST_F(Tokens, MethodsPathsAndScenarioDetectionWithoutTheDatabase) {
  EXPECT_EQ(call("PUT", "/api/tokens/records").status, 405u);
  EXPECT_EQ(call("DELETE", "/api/tokens/records").status, 405u);
  EXPECT_EQ(call("GET", "/api/tokens/budget-check").status, 405u);
  // With no records stored, the grouped totals are still an array and the plain totals still an
  // object.
  EXPECT_TRUE(J::parse(call("GET", "/api/tokens/stats/grouped").body)["data"].is_array());
  EXPECT_TRUE(J::parse(call("GET", "/api/tokens/stats").body)["data"].is_object());
  EXPECT_EQ(J::parse(call("GET", "/api/tokens/snapshots?snapshot_type=x&limit=5").body)["data"], J::array());
  EXPECT_EQ(call("GET", "/api/tokens/snapshots?limit=x").status, 400u);

  // From here on a route that needs one of these tables must fail, which proves that detection
  // works without them.
  for (const char* table : {"token_usage_records", "model_pricing", "token_budget_policies", "strategy_snapshots"})
    sql(std::string("DROP TABLE ") + table);
  // The upper-case "DOCKER" must be recognised all the same, so matching ignores case.
  auto detected = call("POST", "/api/tokens/detect-scenario",
                       J{{"prompt", "DOCKER deploy"}, {"file_paths", J::array({"a.rs"})}});
  ASSERT_EQ(detected.status, 200u) << detected.body;
  auto data = J::parse(detected.body)["data"];
  EXPECT_EQ(data["scenario"], "dev_ops");
  EXPECT_EQ(data["confidence"], 0.4);
  EXPECT_EQ(data["multipliers"]["recommended_model_tier"], "sonnet");
  // The list of paths may be left out but not be null, and the prompt must be present.
  EXPECT_EQ(call("POST", "/api/tokens/detect-scenario", J{{"prompt", "x"}, {"file_paths", nullptr}}).status, 422u);
  EXPECT_EQ(call("POST", "/api/tokens/detect-scenario", J::object()).status, 422u);

  // The empty body is accepted, so the failure comes from the missing table; this route passes the
  // database's own text on.
  auto failed = call("POST", "/api/tokens/budget-check", J::object());
  EXPECT_EQ(failed.status, 500u);
  EXPECT_TRUE(J::parse(failed.body)["message"].get<std::string>().starts_with("Database error: ")) << failed.body;
  auto prices = call("GET", "/api/tokens/pricing");
  EXPECT_EQ(prices.status, 500u);
  // The same kind of failure in a record route shows the general message instead.
  EXPECT_EQ(J::parse(prices.body)["message"], kInternal);
}

}  // namespace
}  // namespace zq::server::routes::testing
