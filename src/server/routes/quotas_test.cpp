/*
 * Exercises the quota routes end to end: the tests send requests through the fixture's `call`,
 * parse replies with `json`, and use `sql` to plant rows or drop tables the routes read. The first
 * tests cover stored configurations, utilization and routing history, and the later ones the
 * probes, the scan and the scheduled probe job. Tests that probe or scan create a FakePrograms
 * object before the first request, so the outcome does not depend on what the machine has
 * installed. Exact field and row counts are pinned, so a new field, preset or scanned program
 * needs a change here too.
 */
#include <fmt/format.h>

#include "server/error/api_error.h"
#include "server/routes/routes_test_fixture.h"
#include "tests/support/fake_programs.h"

namespace zq::server::routes::testing {
namespace {

using Quotas = ApiTest;
using J = nlohmann::json;

// Follows two configurations through their life: the anthropic one is created, changed, cleared
// and deleted, while the openai one shows the list order and must survive the delete.
TEST_F(Quotas, ConfigurationsAreCreatedListedChangedAndDeleted) {
  EXPECT_EQ(json(call("GET", "/api/quotas"))["data"], J::array());
  auto created = call("POST", "/api/quotas", J{{"provider_id", "anthropic"}, {"plan_tier", "pro"}, {"priority", 5}});
  ASSERT_EQ(created.status, 200u) << created.body;
  const auto config = json(created)["data"];
  // Pins the number of fields in a configuration record.
  EXPECT_EQ(config.size(), 15u);
  EXPECT_EQ(config["billing_type"], "subscription");
  call("POST", "/api/quotas", J{{"provider_id", "openai"}, {"plan_tier", "plus"}, {"priority", 1}});
  auto listed = json(call("GET", "/api/quotas"))["data"];
  ASSERT_EQ(listed.size(), 2u);
  // The row created second, with priority 1, has to come ahead of the one with priority 5.
  EXPECT_EQ(listed[0]["provider_id"], "openai");

  const std::string id = config["id"];
  auto changed = call("PUT", "/api/quotas/" + id, J{{"daily_token_limit", 1000}, {"enabled", false}});
  ASSERT_EQ(changed.status, 200u) << changed.body;
  EXPECT_EQ(json(changed)["data"]["daily_token_limit"], 1000);
  EXPECT_EQ(json(changed)["data"]["enabled"], false);
  // An explicit null clears the limit that the PUT above set to 1000.
  EXPECT_TRUE(
      json(call("PUT", "/api/quotas/" + id, J{{"daily_token_limit", nullptr}}))["data"]["daily_token_limit"].is_null());
  // A fractional priority is refused as 422, and so is a new configuration without its plan tier.
  EXPECT_EQ(call("PUT", "/api/quotas/" + id, J{{"priority", 1.5}}).status, 422u);
  EXPECT_EQ(call("POST", "/api/quotas", J{{"provider_id", "x"}}).status, 422u);

  // The whole envelope is compared, so an extra or missing key fails as well as a wrong value.
  EXPECT_EQ(json(call("DELETE", "/api/quotas/" + id)),
            (J{{"success", true}, {"data", nullptr}, {"error_data", nullptr}, {"message", nullptr}}));
  EXPECT_EQ(json(call("GET", "/api/quotas"))["data"].size(), 1u);
}

// A provider has at most one configuration: the second POST gets 409 and must leave the first row
// as it was, still on "plus".
TEST_F(Quotas, ASecondConfigurationIsAConflictAndAnUnknownIdIsNotFound) {
  ASSERT_EQ(call("POST", "/api/quotas", J{{"provider_id", "openai"}, {"plan_tier", "plus"}}).status, 200u);
  auto twice = call("POST", "/api/quotas", J{{"provider_id", "openai"}, {"plan_tier", "pro"}});
  EXPECT_EQ(twice.status, 409u);
  EXPECT_EQ(json(twice)["message"], "A quota config for provider \"openai\" exists already");
  EXPECT_EQ(json(call("GET", "/api/quotas"))["data"][0]["plan_tier"], "plus");
  // The empty form changes nothing, yet it must still answer 404, so the id is looked up even when
  // there is no field to write.
  for (const J& form : {J::object(), J{{"plan_tier", "pro"}}}) {
    auto unknown = call("PUT", "/api/quotas/nope", form);
    EXPECT_EQ(unknown.status, 404u) << form;
    EXPECT_EQ(json(unknown)["message"], "Quota config not found");
  }
  EXPECT_EQ(json(call("DELETE", "/api/quotas/nope"))["data"], nullptr);
}

// The fixed names under /quotas share their place with the id of a configuration, so this checks
// both what they answer and that other methods on them are refused.
TEST_F(Quotas, UtilizationHistoryAndPresetsAreNotTakenForAnId) {
  call("POST", "/api/quotas", J{{"provider_id", "anthropic"}, {"plan_tier", "pro"}, {"daily_token_limit", 100}});
  // 50 tokens used by CLAUDE_CODE count against the anthropic limit of 100, which gives the
  // utilization of 0.5 expected below.
  sql("INSERT INTO token_usage_records (executor_type, total_tokens) VALUES ('CLAUDE_CODE', 50)");
  auto util = json(call("GET", "/api/quotas/utilization"));
  ASSERT_EQ(util["data"].size(), 1u);
  EXPECT_EQ(util["data"][0]["daily_utilization"], 0.5);
  EXPECT_EQ(util["data"][0]["data_source"], "local_stats");

  // 52 rows are two more than the 50 the route returns by default. Their seconds run from 00 to
  // 51, so the newest, which must come first, ends in 51.
  for (int i = 0; i < 52; ++i)
    sql("INSERT INTO routing_decisions (task_id, complexity_level, selected_provider_id, created_at)"
        " VALUES ('t', 'trivial', 'anthropic', ?)",
        fmt::format("2026-01-01 00:00:{:02}.000", i));
  auto history = json(call("GET", "/api/quotas/routing-history"))["data"];
  ASSERT_EQ(history.size(), 50u);
  EXPECT_EQ(history[0]["created_at"], "2026-01-01 00:00:51.000");
  EXPECT_EQ(history[0].size(), 16u);
  // With a task id the limit is not applied: all 52 rows come back in spite of limit=1.
  EXPECT_EQ(json(call("GET", "/api/quotas/routing-history?task_id=t&limit=1"))["data"].size(), 52u);
  // An empty task id is still a filter and matches no row; it does not mean "no filter".
  EXPECT_EQ(json(call("GET", "/api/quotas/routing-history?task_id="))["data"], J::array());
  EXPECT_EQ(json(call("GET", "/api/quotas/routing-history?limit=0"))["data"], J::array());
  // A negative limit means no limit, as in SQLite, while 0 above gives an empty list.
  EXPECT_EQ(json(call("GET", "/api/quotas/routing-history?limit=-1"))["data"].size(), 52u);
  // A limit that is no number, or one given twice, is refused as 400 before any rows are returned.
  EXPECT_EQ(call("GET", "/api/quotas/routing-history?limit=abc").status, 400u);
  EXPECT_EQ(call("GET", "/api/quotas/routing-history?limit=1&limit=2").status, 400u);

  auto presets = json(call("GET", "/api/quotas/presets"));
  EXPECT_EQ(presets["success"], true);
  ASSERT_EQ(presets["data"].size(), 29u);
  EXPECT_EQ(presets["data"][0]["provider_id"], "anthropic");
  // 405 rather than 404 or 422 shows that "presets" was not taken for the id of a configuration to
  // change.
  EXPECT_EQ(call("PUT", "/api/quotas/presets", J{{"plan_tier", "x"}}).status, 405u);
  EXPECT_EQ(call("POST", "/api/quotas/presets").status, 405u);
  // An id on its own path can be changed or deleted but not read, so GET finds the path and
  // refuses the method.
  EXPECT_EQ(call("GET", "/api/quotas/abc").status, 405u);
  EXPECT_EQ(call("PUT", "/api/quotas", J::object()).status, 405u);
}

// The same kind of database failure is worded differently by route: the history answers the
// general internal message, utilization the database's own text. The tables are dropped one after
// the other so that each failure has one known cause.
TEST_F(Quotas, AFailingReadAnswersTheInternalErrorOfItsKind) {
  call("POST", "/api/quotas", J{{"provider_id", "anthropic"}, {"plan_tier", "pro"}});
  sql("DROP TABLE routing_decisions");
  auto history = call("GET", "/api/quotas/routing-history");
  EXPECT_EQ(history.status, 500u);
  EXPECT_EQ(json(history)["message"], std::string(kInternalMessage));
  sql("DROP TABLE provider_quota_configs");
  auto util = call("GET", "/api/quotas/utilization");
  EXPECT_EQ(util.status, 500u);
  EXPECT_EQ(json(util)["message"], "no such table: provider_quota_configs");
  EXPECT_EQ(call("GET", "/api/quotas").status, 500u);
}

// Covers the probe with an empty form, a null provider and a named one, then the scan of programs.
TEST_F(Quotas, UsageIsProbedForOneProviderOrAllAndProgramsAreScanned) {
  test::FakePrograms programs;
  auto all = call("POST", "/api/quotas/probe-usage", J::object());
  ASSERT_EQ(all.status, 200u) << all.body;
  const auto results = json(all)["data"];
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["provider_id"], "anthropic");
  EXPECT_EQ(results[1]["provider_id"], "openai");
  EXPECT_EQ(results[2]["provider_id"], "copilot");
  // No gh program has been scripted here, so the copilot probe reports it as missing. The failure
  // sits in its own result and the reply stays 200.
  EXPECT_EQ(results[2]["error"], "GitHub CLI (gh) not installed");
  EXPECT_EQ(json(call("POST", "/api/quotas/probe-usage", J{{"provider_id", nullptr}}))["data"].size(), 3u);
  // An unknown provider is not a request error: the reply succeeds with one result that carries
  // the message.
  auto one = json(call("POST", "/api/quotas/probe-usage", J{{"provider_id", "gemini"}}));
  EXPECT_EQ(one["success"], true);
  ASSERT_EQ(one["data"].size(), 1u);
  EXPECT_EQ(one["data"][0]["error"], "No probe available for provider 'gemini'");
  // The probe needs a JSON body, so a request without one is 415; a body of the wrong type is 422.
  EXPECT_EQ(call("POST", "/api/quotas/probe-usage").status, 415u);
  EXPECT_EQ(call("POST", "/api/quotas/probe-usage", J{{"provider_id", 1}}).status, 422u);
  EXPECT_EQ(call("GET", "/api/quotas/probe-usage").status, 405u);

  // Unlike the probe, the scan must accept a request with no body as well as an empty object.
  for (const auto& body : {std::optional<J>(), std::optional<J>(J::object())}) {
    auto scan = json(call("POST", "/api/quotas/scan", body))["data"];
    ASSERT_EQ(scan.size(), 7u);
    EXPECT_EQ(scan[0]["cli_name"], "claude");
    EXPECT_EQ(scan[6]["login_status"], "unknown");
  }
  EXPECT_EQ(call("GET", "/api/quotas/scan").status, 405u);
}

// Runs the job twice, first with no probe able to succeed and then with one that can, to show how
// single results add up to the status of the run.
TEST_F(Quotas, TheSeededJobProbesTheThreeProvidersAndRecordsTheirResults) {
  test::FakePrograms programs;
  // Starts the job and reads its newest log row, by rowid, straight after the reply, so the run
  // must be recorded before the route answers.
  const auto run = [&] {
    EXPECT_EQ(call("POST", "/api/cron/jobs/usage-probe-default/run").status, 200u);
    auto row = db::fetch_one<std::tuple<std::string, std::optional<std::string>, std::string>>(
        state_->db.pool(),
        "SELECT status, error_message, result_json FROM cron_run_logs WHERE job_id = 'usage-probe-default'"
        " ORDER BY rowid DESC LIMIT 1");
    // EXPECT is needed because a gtest ASSERT returns without a value, which a lambda with a
    // result cannot do; the empty tuple below avoids reading a failed row.
    EXPECT_TRUE(row) << row.error().message();
    return row ? *row : std::tuple<std::string, std::optional<std::string>, std::string>{};
  };
  auto [status, error, result] = run();
  EXPECT_EQ(status, "error");
  EXPECT_EQ(error, "All probes failed");
  auto parsed = J::parse(result);
  EXPECT_EQ(parsed["probed"], 3);
  EXPECT_EQ(parsed["successful"], 0);
  ASSERT_EQ(parsed["results"].size(), 3u);
  EXPECT_EQ(parsed["results"][1]["provider_id"], "openai");

  // From here gh passes its `auth` call and prints a JSON object for `api`, so one probe of the
  // three succeeds. That is enough for the run to be "ok" without an error message.
  programs.script("gh", R"(case "$1" in auth) exit 0;; api) echo '{"seat":1}';; esac)");
  std::tie(status, error, result) = run();
  EXPECT_EQ(status, "ok");
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(J::parse(result)["successful"], 1);
  // Index 2 is copilot, whose details are the JSON the script printed.
  EXPECT_EQ(J::parse(result)["results"][2]["details"], (J{{"seat", 1}}));
}

}  // namespace
}  // namespace zq::server::routes::testing
