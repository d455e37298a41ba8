/*
 * Checks the signal monitor and event tools against a fake local API, mostly by comparing the JSON
 * bodies and call lines they send. Replies are registered by method and path without the query,
 * while the recorded calls include it. Registering the same route again changes its reply, which
 * lets one test go from success to failure.
 */
#include <gtest/gtest.h>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server {
namespace {

using namespace testing;

TEST(SignalTools, MonitorsSendNullsForWhatIsNotGiven) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  const std::string p1 = "11111111-1111-4111-8111-111111111111";
  // Creation asks for the project first, so this reply has to be in place before the monitor can
  // be posted.
  api.reply("GET /api/projects/" + p1, test::api_success(R"({"id":")" + p1 + R"("})"));
  api.reply("POST /api/signal-monitors", test::api_success(R"({"id":"m1","enabled":true})"));
  EXPECT_EQ(compact_text(call_tool(server, "zelqo_create_signal_monitor",
                                   {{"project_id", p1}, {"monitor_type", "github_issues"}, {"name", "Issues"}})),
            R"({"id":"m1","enabled":true})");
  // The optional members that were not given appear as explicit nulls, and the keys must come in
  // this order because the body is compared as text.
  EXPECT_EQ(api.body_of("POST /api/signal-monitors"),
            R"({"project_id":")" + p1 + R"(","monitor_type":"github_issues","name":"Issues","config_json":null,)"
            R"("auto_plan":null,"auto_execute":null})");
  call_tool(server, "zelqo_create_signal_monitor",
            {{"project_id", p1}, {"monitor_type", "x"}, {"name", "n"}, {"config_json", R"({"a":1})"}, {"auto_plan", true}});
  // config_json is a string that happens to hold JSON, so its quotes arrive escaped and it is not
  // turned into an object.
  EXPECT_EQ(api.body_of("POST /api/signal-monitors"),
            R"({"project_id":")" + p1 + R"(","monitor_type":"x","name":"n","config_json":"{\"a\":1}","auto_plan":true,)"
            R"("auto_execute":null})");

  // A project that is not there gets no monitor.
  const std::string unknown = "22222222-2222-4222-8222-222222222222";
  api.reply("GET /api/projects/" + unknown, test::api_failure(std::nullopt, 404));
  // This counts every call so far, look-ups included, not only the posts.
  const auto posts = api.calls().size();
  // The first id fails to parse and causes no request; the second is a well-formed UUID whose
  // look-up gets a 404. Together they add one call.
  for (const std::string& id : {std::string("../../etc/passwd"), unknown}) {
    EXPECT_TRUE(call_tool(server, "zelqo_create_signal_monitor", {{"project_id", id}, {"monitor_type", "x"}, {"name", "n"}})
                    .is_error)
        << id;
  }
  EXPECT_EQ(api.calls().size(), posts + 1) << "one look-up, for the well-formed id, and no creation";

  api.reply("GET /api/signal-monitors", test::api_success("[]"));
  EXPECT_EQ(call_tool(server, "zelqo_list_signal_monitors", {{"project_id", "p 1"}}).text, "[]");
  // The space is sent as %20 here, not as the plus sign of form encoding.
  EXPECT_EQ(api.calls().back(), "GET /api/signal-monitors?project_id=p%201");

  api.reply("PUT /api/signal-monitors/m%2F1", test::api_success(R"({"id":"m/1"})"));
  call_tool(server, "zelqo_update_signal_monitor", {{"monitor_id", "m/1"}, {"enabled", false}});
  // An explicit false must survive as false and not be mistaken for a value that was not given.
  EXPECT_EQ(api.body_of("PUT /api/signal-monitors/m%2F1"),
            R"({"name":null,"config_json":null,"enabled":false,"auto_plan":null,"auto_execute":null})");
  // A successful reply whose data is null still counts as an error for the tool.
  api.reply("PUT /api/signal-monitors/m%2F1", test::api_success("null"));
  EXPECT_EQ(call_tool(server, "zelqo_update_signal_monitor", {{"monitor_id", "m/1"}}).text,
            error_text("Zelqo API response missing data field"));
}

TEST(SignalTools, Events) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  api.reply("GET /api/signal-events", test::api_success("[]"));
  // One listing: the tool's arguments and the complete call line expected from them.
  struct Case {
    Json arguments;
    std::string target;
  };
  // Null filters behave like absent ones. In the third case status is given first, yet monitor_id
  // leads, and the ampersand inside "m/1&x" becomes %26 so that it cannot start another parameter.
  const Case cases[] = {
      {Json::object(), "GET /api/signal-events"},
      {{{"monitor_id", nullptr}, {"status", nullptr}}, "GET /api/signal-events"},
      {{{"status", "new"}, {"monitor_id", "m/1&x"}}, "GET /api/signal-events?monitor_id=m%2F1%26x&status=new"},
      {{{"status", "in review"}}, "GET /api/signal-events?status=in%20review"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_tool(server, "zelqo_list_signal_events", c.arguments).text, "[]");
    EXPECT_EQ(api.calls().back(), c.target) << c.arguments;
  }

  api.reply("POST /api/signal-events", test::api_success(R"({"id":"e1","status":"new","severity":"info"})"));
  call_tool(server, "zelqo_create_signal_event",
            {{"monitor_id", "m1"}, {"event_type", "new_issue"}, {"source_ref", "o/r#1"}, {"title", "Crash"}});
  EXPECT_EQ(api.body_of("POST /api/signal-events"),
            R"({"monitor_id":"m1","event_type":"new_issue","source_ref":"o/r#1","title":"Crash","body":null,)"
            R"("metadata_json":null,"severity":null})");
  api.reply("POST /api/signal-events", FakeResponse{500, "{}"});
  // The unusual severity is not refused by the tool itself; the error reported is the one from the
  // application's 500 reply.
  EXPECT_EQ(call_tool(server, "zelqo_create_signal_event",
                      {{"monitor_id", "m1"}, {"event_type", "x"}, {"source_ref", "r"}, {"title", "t"}, {"severity", "dire"}})
                .text,
            error_text("Zelqo API returned error status: 500 Internal Server Error"));

  api.reply("PUT /api/signal-events/e1", test::api_success(R"({"id":"e1","status":"triaged"})"));
  call_tool(server, "zelqo_update_signal_event", {{"event_id", "e1"}, {"status", "triaged"}});
  // event_id appears only in the path, so the body holds just the three changeable members.
  EXPECT_EQ(api.body_of("PUT /api/signal-events/e1"), R"({"status":"triaged","plan_id":null,"severity":null})");
}

}  // namespace
}  // namespace zq::task_tool_server
