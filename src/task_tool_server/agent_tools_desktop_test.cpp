// The assistant tools against a running zelqo-desktop: both real programs,
// the assistant made through the local API.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "tests/support/headless_desktop.h"
#include "tests/support/http_client.h"
#include "tests/support/mcp_process.h"
#include "tests/support/temp_dir.h"

namespace zq::task_tool_server {
namespace {

using WireJson = nlohmann::json;

struct AgentToolsDesktop {
  test::TempDir dir;
  std::optional<test::HeadlessDesktop> desktop;
  std::string assistant_id;

  AgentToolsDesktop() {
    std::filesystem::create_directories(dir / "data");
    desktop.emplace(dir.path());
    test::HttpClient http(desktop->port());
    auto made = http.request("POST", "/api/ai-agent/assistants", {{"Content-Type", "application/json"}},
                             R"({"name":"Scout"})");
    EXPECT_EQ(made.status, 200u) << made.body;
    assistant_id = WireJson::parse(made.body)["data"]["id"];
  }

  test::McpProcess agent() const {
    return test::McpProcess({.env = {{"ZELQO_BUTLER_MODE", "1"},
                                     {"ZELQO_ASSISTANT_ID", assistant_id},
                                     {"ZELQO_BACKEND_URL", "http://127.0.0.1:" + desktop->port_text()}}});
  }
};

// The parsed text of a successful call.
WireJson agent_tools_result(test::McpProcess& mcp, std::string_view tool, const WireJson& arguments) {
  WireJson reply = mcp.call_tool(tool, arguments);
  EXPECT_EQ(reply["result"]["isError"], false) << tool << reply << mcp.log();
  if (!reply["result"].is_object()) return WireJson();
  return WireJson::parse(reply["result"]["content"][0]["text"].get<std::string>());
}

TEST(AgentToolsDesktop, AQuestionAnsweredInTheChat) {
  AgentToolsDesktop app;
  auto mcp = app.agent();
  mcp.handshake();
  WireJson asked = agent_tools_result(mcp, "zelqo_ask_user", {{"question", "Deploy now?"}, {"options", {"yes", "no"}}});
  const std::string approval_id = asked["approval_id"];
  ASSERT_NE(approval_id, "unknown");
  EXPECT_EQ(asked["messages"][1]["surfaceUpdate"]["components"][3]["component"]["Button"]["action"]["context"][0]
               ["value"]["literalString"],
            approval_id);
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_check_approval", {{"approval_id", approval_id}}),
            (WireJson{{"approval_id", approval_id}, {"status", "pending"}, {"edited_content", nullptr}}));

  // What the chat does on "question:submit".
  test::HttpClient http(app.desktop->port());
  auto answered = http.request("POST", "/api/ai-agent/approvals/" + approval_id + "/respond",
                               {{"Content-Type", "application/json"}},
                               R"({"status":"approved","edited_content":"yes"})");
  ASSERT_EQ(answered.status, 200u) << answered.body;

  EXPECT_EQ(agent_tools_result(mcp, "zelqo_check_approval", {{"approval_id", approval_id}}),
            (WireJson{{"approval_id", approval_id}, {"status", "approved"}, {"edited_content", "yes"}}));
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_get_edited_content", {{"approval_id", approval_id}}),
            (WireJson{{"approval_id", approval_id},
                      {"has_edits", true},
                      {"edited_content", "yes"},
                      {"original_content", nullptr}}));
  EXPECT_EQ(mcp.finish().code, 0) << mcp.log();
}

TEST(AgentToolsDesktop, MemoriesThroughTheRealIndex) {
  AgentToolsDesktop app;
  auto mcp = app.agent();
  mcp.handshake();
  WireJson written = agent_tools_result(
      mcp, "zelqo_memory_write",
      {{"memory_type", "O"}, {"key", "deploy day"}, {"value", "Fridays are frozen"}, {"confidence", 0.4}});
  const std::string id = written["memory"]["id"];
  EXPECT_EQ(written["memory"], (WireJson{{"id", id},
                                         {"memory_type", "O"},
                                         {"key", "deploy day"},
                                         {"value", "Fridays are frozen"},
                                         {"confidence", 0.4},
                                         {"entities", "[]"}}));
  agent_tools_result(mcp, "zelqo_memory_write", {{"key", "coffee"}, {"value", "the team likes it strong"}});

  WireJson found = agent_tools_result(mcp, "zelqo_memory_search", {{"query", "frozen"}});
  EXPECT_EQ(found["count"], 1);
  ASSERT_EQ(found["memories"].size(), 1u);
  EXPECT_EQ(found["memories"][0]["id"], id);
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_memory_search", {{"query", "nothing matches"}})["count"], 0);

  WireJson updated = agent_tools_result(mcp, "zelqo_memory_update", {{"memory_id", id}, {"confidence", 0.9}});
  EXPECT_EQ(updated["memory"]["confidence"], 0.9);
  EXPECT_EQ(updated["memory"]["key"], "deploy day");
  EXPECT_EQ(updated["memory"]["value"], "Fridays are frozen");

  EXPECT_EQ(agent_tools_result(mcp, "zelqo_memory_delete", {{"memory_id", id}}),
            (WireJson{{"success", true}, {"deleted", 1}}));
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_memory_delete", {{"memory_id", id}}),
            (WireJson{{"success", true}, {"deleted", 0}}));
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_memory_search", {{"query", "frozen"}})["count"], 0);
  EXPECT_EQ(mcp.finish().code, 0) << mcp.log();
}

}  // namespace
}  // namespace zq::task_tool_server
