/*
 * Checks the method, path and body that each plan tool sends to a fake local API, and that the
 * reply's data comes back to the agent. Most tools share one table, where a row gives the
 * arguments and the exact request they must produce. The scheduler job has its own test because
 * its first run depends on the clock, so that value is checked against a time window and then
 * replaced before the bodies are compared.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/tools/fake_local_api.h"
#include "utils/values/time.h"

namespace zq::task_tool_server {
namespace {

using namespace testing;

TEST(PlanTools, PlanBodiesAndPaths) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", "ex-1");
  api.reply("POST /api/execution-plans", test::api_success(R"({"id":"pl1","phase":"specify"})"));
  // Only the required arguments are given, so the other optional ones appear as null and
  // trigger_type as its fixed "user".
  EXPECT_EQ(compact_text(call_tool(server, "zelqo_create_plan", {{"project_id", "p1"}, {"title", "Launch"}})),
            R"({"id":"pl1","phase":"specify"})");
  EXPECT_EQ(api.body_of("POST /api/execution-plans"),
            R"({"project_id":"p1","title":"Launch","description":null,"project_type":null,"run_mode":null,)"
            R"("source_prompt":null,"trigger_type":"user"})");

  // call serves twice: as the target the reply is set for and as the request that must have been
  // recorded.
  struct Case {
    const char* tool;
    Json arguments;
    std::string call;
    std::string body;
  };
  // The ids with / and ? must arrive encoded as %2F and %3F. An empty body is expected for GET and
  // DELETE, and the plan id appears in the body only when a node or an edge is added.
  const Case cases[] = {
      {"zelqo_get_plan", {{"plan_id", "pl/1?x"}}, "GET /api/execution-plans/pl%2F1%3Fx", ""},
      {"zelqo_update_plan", {{"plan_id", "pl1"}}, "PUT /api/execution-plans/pl1",
       R"({"title":null,"description":null,"run_mode":null})"},
      {"zelqo_advance_plan", {{"plan_id", "pl1"}, {"phase", "executing"}}, "POST /api/execution-plans/pl1/advance",
       R"({"phase":"executing"})"},
      {"zelqo_add_plan_node", {{"plan_id", "pl1"}, {"title", "Spec"}, {"priority", 2}},
       "POST /api/execution-plans/pl1/nodes",
       R"({"plan_id":"pl1","parent_id":null,"title":"Spec","description":null,"node_type":null,"priority":2,)"
       R"("estimated_minutes":null})"},
      {"zelqo_update_plan_node", {{"node_id", "n/1"}, {"needs_clarification", false}},
       "PUT /api/execution-plans/_/nodes/n%2F1",
       R"({"title":null,"description":null,"status":null,"node_type":null,"priority":null,"task_id":null,)"
       R"("needs_clarification":false,"clarification_note":null})"},
      {"zelqo_remove_plan_node", {{"node_id", "n?1"}}, "DELETE /api/execution-plans/_/nodes/n%3F1", ""},
      {"zelqo_add_plan_edge", {{"plan_id", "pl1"}, {"from_node_id", "a"}, {"to_node_id", "b"}},
       "POST /api/execution-plans/pl1/edges",
       R"({"plan_id":"pl1","from_node_id":"a","to_node_id":"b","dependency_type":null})"},
      {"zelqo_remove_plan_edge", {{"edge_id", "e/1"}}, "DELETE /api/execution-plans/_/edges/e%2F1", ""},
      {"zelqo_get_plan_mermaid", {{"plan_id", "pl1"}}, "GET /api/execution-plans/pl1/mermaid?format=mindmap", ""},
      {"zelqo_get_plan_mermaid", {{"plan_id", "pl1"}, {"format", "FLOWCHART"}},
       "GET /api/execution-plans/pl1/mermaid?format=FLOWCHART", ""},
  };
  for (const auto& c : cases) {
    // The data is a bare 1, so the check shows that the tools pass on what they get without
    // expecting a certain shape.
    api.reply(c.call, test::api_success("1"));
    EXPECT_EQ(call_tool(server, c.tool, c.arguments).text, "1") << c.tool;
    EXPECT_EQ(api.calls().back(), c.call);
    EXPECT_EQ(api.requests().back().body, c.body) << c.tool;
  }

  // The drawing arrives as a JSON string and is shown still quoted, with \n as an escape and not a
  // line break. The raw literal needs its j delimiter because the text contains )" and would
  // otherwise end there.
  api.reply("GET /api/execution-plans/pl1/mermaid?format=mindmap", test::api_success(R"j("mindmap\n  root((Launch))")j"));
  EXPECT_EQ(call_tool(server, "zelqo_get_plan_mermaid", {{"plan_id", "pl1"}}).text,
            R"j("mindmap\n  root((Launch))")j");
  // Null data is reported as an error, even though the API answered with success.
  api.reply("PUT /api/execution-plans/none", test::api_success("null"));
  EXPECT_EQ(call_tool(server, "zelqo_update_plan", {{"plan_id", "none"}, {"title", "T"}}).text,
            error_text("Zelqo API response missing data field"));
}

TEST(PlanTools, StartPlanExecutionCreatesASchedulerJobThatRunsAtOnce) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  api.reply("POST /api/cron/jobs", test::api_success(R"({"id":"job"})"));
  // Starts the plan pl1 with the extra arguments and returns the body that was sent. Unless the
  // kind is "at", the changing first run is replaced by "now" so that callers can compare fixed
  // text.
  const auto job = [&](const Json& extra) {
    Json arguments = extra;
    arguments["plan_id"] = "pl1";
    // The second of slack allows for a timestamp written without fractions, which could otherwise
    // lie just before the call.
    const auto before = utils::now_utc() - std::chrono::seconds(1);
    EXPECT_EQ(compact_text(call_tool(server, "zelqo_start_plan_execution", arguments)), R"({"id":"job"})");
    Json body = Json::parse(api.requests().back().body);
    const std::string next = body["next_run_at"];
    // contains has to come first: reading a missing key of a const Json with [] is undefined.
    if (!extra.contains("schedule_kind") || extra["schedule_kind"] != "at") {
      // The first run must parse and lie between the start of the call and now, which proves that
      // the job is due at once.
      auto at = utils::parse_timestamp(next);
      EXPECT_TRUE(at && *at >= before && *at <= utils::now_utc()) << next;
      body["next_run_at"] = "now";
    }
    return body.dump();
  };
  EXPECT_EQ(job(Json::object()),
            R"({"name":"Plan Scheduler: pl1","description":"Automated plan node scheduling","schedule_kind":"every",)"
            R"("schedule_value":"120","handler_kind":"plan_scheduler","payload_json":"{\"plan_id\":\"pl1\"}",)"
            R"("enabled":true,"max_retries":0,"next_run_at":"now"})");
  // For "at" nothing is replaced, so next_run_at must equal the given time character for
  // character.
  EXPECT_EQ(job({{"schedule_kind", "at"}, {"schedule_value", "2026-05-01T09:00:00Z"}}),
            R"({"name":"Plan Scheduler: pl1","description":"Automated plan node scheduling","schedule_kind":"at",)"
            R"("schedule_value":"2026-05-01T09:00:00Z","handler_kind":"plan_scheduler",)"
            R"("payload_json":"{\"plan_id\":\"pl1\"}","enabled":true,"max_retries":0,)"
            R"("next_run_at":"2026-05-01T09:00:00Z"})");
  // A cron expression is passed through unchanged, and its first run went through the time window
  // above.
  EXPECT_EQ(Json::parse(job({{"schedule_kind", "cron"}, {"schedule_value", "*/5 * * * *"}}))["schedule_value"],
            "*/5 * * * *");
  // An empty value counts as given and must not turn into the default "120".
  EXPECT_EQ(Json::parse(job({{"schedule_value", ""}}))["schedule_value"], "");
  // Every call makes one more job.
  std::size_t posts = 0;
  // Each comparison adds 0 or 1. The four uses of job above must give four posts, none of them
  // merged.
  for (const auto& call : api.calls()) posts += call == "POST /api/cron/jobs";
  EXPECT_EQ(posts, 4u);
}

}  // namespace
}  // namespace zq::task_tool_server
