/*
 * Covers writing a skill's configuration and reloading all skills, with a fake local API in place
 * of the application. The upsert cases vary one argument at a time over a common base and check
 * both the body sent and the result shown. The reload tests check the fixed request and message,
 * the failure text, and the separate time limit.
 */
#include <gtest/gtest.h>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/agent_tools/a2ui_forms.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server {
namespace {

using namespace testing;

TEST(SkillTools, UpsertSendsTheStringsUnparsedAndReturnsTheTokenForm) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  // The id "mcp/git hub" has a slash and a space, both of which must be escaped to stay inside one
  // path segment.
  const std::string target = "PUT /api/skills/mcp%2Fgit%20hub";
  api.reply(target, test::api_success(R"({"id":"x"})"));
  struct Case {
    Json arguments;
    std::string body;
  };
  // The configuration is deliberately not valid JSON: a tool that parsed it before sending would
  // fail here.
  const Json base{{"skill_id", "mcp/git hub"}, {"skill_type", "mcp"}, {"config_json", "{not json"}};
  // Works on a copy, so each case differs from the base in a single key and the cases do not
  // affect one another.
  const auto with = [&](const char* key, Json value) {
    Json out = base;
    out[key] = std::move(value);
    return out;
  };
  // An absent or null enabled is sent as true, while false is kept. An empty agent_profiles stays
  // an empty string, distinct from the null sent when it is absent.
  const Case cases[] = {
      {base, R"({"config_json":"{not json","enabled":true,"skill_type":"mcp","agent_profiles":null})"},
      {with("enabled", nullptr), R"({"config_json":"{not json","enabled":true,"skill_type":"mcp","agent_profiles":null})"},
      {with("enabled", false), R"({"config_json":"{not json","enabled":false,"skill_type":"mcp","agent_profiles":null})"},
      {with("agent_profiles", ""), R"({"config_json":"{not json","enabled":true,"skill_type":"mcp","agent_profiles":""})"},
      {with("agent_profiles", R"(["CLAUDE_CODE"])"),
       R"({"config_json":"{not json","enabled":true,"skill_type":"mcp","agent_profiles":"[\"CLAUDE_CODE\"]"})"},
  };
  for (const auto& c : cases) {
    auto result = call_tool(server, "zelqo_upsert_skill", c.arguments);
    ASSERT_FALSE(result.is_error) << result.text;
    EXPECT_EQ(api.body_of(target), c.body) << c.arguments;
    const Json shown = Json::parse(result.text);
    // The result carries the id as the agent wrote it, not in its encoded form, and the token form
    // is built from that same text.
    EXPECT_EQ(shown.dump(), (Json{{"success", true},
                                  {"skill_id", "mcp/git hub"},
                                  {"a2ui", true},
                                  {"messages", build_token_form("mcp/git hub").get()}})
                                .dump());
  }

  api.reply(target, FakeResponse{500, "{}"});
  EXPECT_EQ(call_tool(server, "zelqo_upsert_skill", base).text,
            error_text("Zelqo API returned error status: 500 Internal Server Error"));
}

TEST(SkillTools, ReloadIgnoresItsArguments) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  api.reply("POST /api/skills/reload", test::api_success(R"({"reloaded":3})"));
  // Neither the config nor the force given in the second round may reach the request, whose body
  // stays the same.
  for (const Json& arguments : {Json::object(), Json{{"config", {{"x", 1}}}, {"force", true}}}) {
    auto result = call_tool(server, "zelqo_reload_skills", arguments);
    // The message is fixed text: the count of 3 in the application's reply does not show up in it.
    EXPECT_EQ(result.text,
              "{\n  \"success\": true,\n  \"message\": \"Skills reloaded successfully. MCP servers reconnected with "
              "latest credentials.\"\n}");
    EXPECT_EQ(api.body_of("POST /api/skills/reload"), R"({"config":{}})");
  }
  // When the application gives a reason for the failure, it is passed on beside the general error
  // text.
  api.reply("POST /api/skills/reload", test::api_failure("Skill host is not running"));
  EXPECT_EQ(call_tool(server, "zelqo_reload_skills", Json::object()).text,
            error_text("Zelqo API returned error", "Skill host is not running"));
}

// A reload waits for the skill host under the route's own limit, longer than
// the request limit of the other tools: a slow reload that succeeds is a success.
TEST(SkillTools, AReloadSlowerThanTheRequestLimitIsStillASuccess) {
  FakeLocalApi api;
  // The server gets a request limit of 200 ms and the reply takes 700 ms, so the reload passes
  // only if it does not use that limit.
  const AgentServer server(api.base_url(), "as-1", std::nullopt, std::chrono::milliseconds(200));
  auto slow = test::api_success(R"({"reloaded":1})");
  slow.delay = std::chrono::milliseconds(700);
  api.reply("POST /api/skills/reload", slow);
  EXPECT_FALSE(call_tool(server, "zelqo_reload_skills", Json::object()).is_error);
  api.reply("POST /api/tasks", slow);  // any other route keeps the request limit
  EXPECT_EQ(Json::parse(call_tool(server, "zelqo_create_task", {{"project_id", "p"}, {"title", "t"}}).text)["error"],
            "Failed to connect to Zelqo API");
}

}  // namespace
}  // namespace zq::task_tool_server
