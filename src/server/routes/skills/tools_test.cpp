#include "server/routes/skills/skill_routes_fixture.h"

#include <regex>

namespace zq::server::routes::testing {
namespace {


class SkillToolRoutes : public SkillRoutesTest {
 protected:
  test::HttpReply post(const std::string& target, const Json& body) {
    return call("POST", target, nlohmann::json::parse(body.dump()));
  }
};

TEST_F(SkillToolRoutes, TheExecuteRoutesSendTheParamsTheBodyAsks) {
  fake_host();
  struct Case {
    Json body;
    Json call_id;  // null: made up
    Json params;
    std::optional<Json> context;
  } cases[] = {
      {{{"tool_name", "a"}}, nullptr, Json::object(), std::nullopt},
      {{{"tool_name", "b"}, {"tool_call_id", ""}, {"params", nullptr}, {"context", nullptr}}, "", Json::object(),
       std::nullopt},
      {{{"tool_name", "c"}, {"tool_call_id", "id-1"}, {"params", {1, 2}}, {"context", {{"k", 1}}}}, "id-1",
       Json::array({1, 2}), Json{{"k", 1}}},
      {{{"tool_name", "d"}, {"params", "text"}, {"context", 0}}, nullptr, "text", Json(0)},
  };
  for (const char* route : {"execute", "execute-async"}) {
    for (const auto& c : cases) {
      auto r = post(std::string("/api/skills/tools/") + route, c.body);
      ASSERT_EQ(r.status, 200u) << r.body;
      const auto sent_params = ordered(r)["data"]["echo"];  // the fake answers with what it got
      std::vector<std::string> keys;
      for (const auto& [k, v] : sent_params.items()) keys.push_back(k);
      std::vector<std::string> expected{"toolName", "toolCallId", "params"};
      if (c.context) expected.push_back("context");
      EXPECT_EQ(keys, expected) << c.body;
      EXPECT_EQ(sent_params["toolName"], c.body["tool_name"]);
      if (c.call_id.is_null()) {
        EXPECT_TRUE(std::regex_match(sent_params["toolCallId"].get<std::string>(), std::regex("tc_[0-9]{13}")))
            << sent_params["toolCallId"];
      } else {
        EXPECT_EQ(sent_params["toolCallId"], c.call_id);
      }
      EXPECT_EQ(sent_params["params"], c.params);
      if (c.context) {
        EXPECT_EQ(sent_params["context"], *c.context);
      }
    }
  }
  EXPECT_EQ(sent("tools.execute").size(), 4u);
  EXPECT_EQ(sent("tools.executeAsync").size(), 4u);

  EXPECT_EQ(post("/api/skills/tools/execute", {{"params", Json::object()}}).status, 422u);
  EXPECT_EQ(sent("tools.execute").size(), 4u);
}

TEST_F(SkillToolRoutes, ResultsAndErrorsPassThroughAndTheStatusRouteTimesOut) {
  fake_host({{"answers", {{"tools.list", {{"tools", {{{"name", "t"}}}}}}, {"tools.execute", nullptr}}},
             {"errors", {{"tools.executeAsync", "unknown tool: x"}}},
             {"silent", {"tools.executionStatus"}}});
  EXPECT_EQ(ordered(call("GET", "/api/skills/tools"))["data"], (Json{{"tools", {{{"name", "t"}}}}}));
  EXPECT_EQ(sent("tools.list").at(0), Json::object());
  auto done = post("/api/skills/tools/execute", {{"tool_name", "t"}});
  EXPECT_EQ(done.status, 200u);
  EXPECT_EQ(done.body, R"({"success":true,"data":null,"error_data":null,"message":null})");
  auto failed = post("/api/skills/tools/execute-async", {{"tool_name", "x"}});
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(json(failed)["message"], "JSON-RPC error: unknown tool: x");

  auto waited = call("GET", "/api/skills/tools/executions/exec_1%2F2");
  EXPECT_EQ(waited.status, 500u);
  EXPECT_EQ(json(waited)["message"], "JSON-RPC timeout after 5000ms");
  EXPECT_EQ(sent("tools.executionStatus").at(0), (Json{{"executionId", "exec_1/2"}}));
}

TEST_F(SkillToolRoutes, WithoutARunningHostNothingIsSent) {
  const auto check = [&](const char* when) {
    for (auto r : {call("GET", "/api/skills/tools"),
                   call("POST", "/api/skills/tools/execute", nlohmann::json{{"tool_name", "t"}}),
                   call("POST", "/api/skills/tools/execute-async", nlohmann::json{{"tool_name", "t"}}),
                   call("GET", "/api/skills/tools/executions/e")}) {
      EXPECT_EQ(r.status, 500u) << when;
      EXPECT_EQ(json(r)["message"], "skill host not started") << when;
    }
  };
  check("empty slot");
  idle_host();
  check("a manager without a host");
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
}  // namespace zq::server::routes::testing
