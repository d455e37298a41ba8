// task_tool_server in assistant mode as an assistant's agent runs it: the
// built program over real pipes against the fake local API.
#include "task_tool_server/agent_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "task_tool_server/tools/fake_local_api.h"
#include "tests/support/mcp_process.h"

namespace zq::task_tool_server {
namespace {

using WireJson = nlohmann::json;
using test::McpProcess;
using test::FakeResponse;
using testing::FakeLocalApi;

test::McpProcessOptions assistant_mode(const std::string& base_url, std::optional<std::string> execution_id) {
  test::McpProcessOptions options{.env = {{"ZELQO_BUTLER_MODE", "1"},
                                          {"ZELQO_ASSISTANT_ID", "as-1"},
                                          {"ZELQO_BACKEND_URL", base_url}}};
  if (execution_id) options.env.emplace_back("ZELQO_EXECUTION_ID", *execution_id);
  return options;
}

// The text and error flag of one call.
std::pair<std::string, bool> agent_server_call(McpProcess& mcp, std::string_view tool, const WireJson& arguments) {
  WireJson reply = mcp.call_tool(tool, arguments);
  const auto& result = reply["result"];
  if (!result.is_object() || result["content"].size() != 1) return {reply.dump(), true};
  return {result["content"][0]["text"].get<std::string>(), result["isError"].get<bool>()};
}

TEST(AgentServerProgram, HandshakeAndExecutionIds) {
  FakeLocalApi api;
  api.reply("POST /api/ai-agent/approvals", test::api_success(R"({"id":"ap-1","status":"pending"})"));
  for (const std::optional<std::string>& execution : {std::optional<std::string>(), std::optional<std::string>("ex-9")}) {
    McpProcess mcp(assistant_mode(api.base_url(), execution));
    WireJson init = mcp.handshake();
    EXPECT_EQ(init["protocolVersion"], "2025-03-26");
    EXPECT_EQ(init["capabilities"], (WireJson{{"tools", WireJson::object()}}));
    EXPECT_EQ(init["serverInfo"], (WireJson{{"name", "zelqo-agent"}, {"version", "1.0.0"}}));
    const std::string instructions = init["instructions"];
    EXPECT_EQ(instructions.size(), 1394u);
    EXPECT_TRUE(instructions.starts_with("Zelqo AI Agent platform tools. Use these tools to manage approvals,"));
    EXPECT_TRUE(instructions.ends_with("'zelqo_ask_user', 'zelqo_upsert_skill', 'zelqo_reload_skills'."));
    EXPECT_EQ(instructions, AgentServer("http://x", "as-1", std::nullopt).info().instructions);

    agent_server_call(mcp, "zelqo_ask_user", {{"question", "Go?"}});
    EXPECT_EQ(api.body_of("POST /api/ai-agent/approvals"),
              R"({"assistant_id":"as-1","execution_id":)" + (execution ? "\"" + *execution + "\"" : "null") +
                  R"(,"action_type":"user_question","action_summary":"Go?"})");

    WireJson unknown = mcp.call_tool("zelqo_no_such_tool", WireJson::object());
    EXPECT_EQ(unknown["error"]["code"], -32602);
    EXPECT_EQ(unknown["error"]["message"], "tool not found");
    EXPECT_EQ(mcp.finish().code, 0) << mcp.log();
  }
}

// Every tool of the table, named in the instructions, with its description and an object schema.
TEST(AgentServerProgram, ToolList) {
  FakeLocalApi api;
  McpProcess mcp(assistant_mode(api.base_url(), std::nullopt));
  const std::string instructions = mcp.handshake()["instructions"];
  const WireJson listed = mcp.request("list", "tools/list", nullptr);
  const auto& tools = listed["result"]["tools"];
  ASSERT_EQ(tools.size(), 44u) << listed;
  EXPECT_FALSE(listed["result"].contains("nextCursor"));
  std::set<std::string> names;
  for (const auto& tool : tools) {
    const std::string name = tool["name"];
    names.insert(name);
    EXPECT_NE(instructions.find("'" + name + "'"), std::string::npos) << name;
    EXPECT_FALSE(tool["description"].get<std::string>().empty()) << name;
    EXPECT_EQ(tool["inputSchema"]["type"], "object") << name;
    EXPECT_FALSE(tool.contains("outputSchema") || tool.contains("annotations") || tool.contains("title")) << name;
    if (name == "zelqo_get_context") {
      EXPECT_EQ(tool["inputSchema"], (WireJson{{"type", "object"}}));
    } else {
      EXPECT_EQ(tool["inputSchema"]["$schema"], "http://json-schema.org/draft-07/schema#") << name;
      EXPECT_TRUE(tool["inputSchema"]["title"].get<std::string>().ends_with("Params")) << name;
    }
  }
  EXPECT_EQ(names.size(), 44u);
  EXPECT_EQ(mcp.finish().code, 0) << mcp.log();
}

// How every reply of the local API reaches the agent.
TEST(AgentServerProgram, SendTable) {
  FakeLocalApi api;
  const std::string path = "/api/ai-agent/approvals/";
  const std::string envelope = R"({"success":true,"data":{"status":"approved"},"message":null})";
  api.reply("GET " + path + "not-found", test::api_failure("Approval not found", 404));
  api.reply("GET " + path + "line-feed", FakeResponse{200, envelope + "\n"});
  api.reply("GET " + path + "trailing", FakeResponse{200, envelope + "x"});
  api.reply("GET " + path + "refused", FakeResponse{200, R"({"success":false})"});
  api.reply("GET " + path + "no-data", test::api_success("null"));
  api.reply("GET " + path + "error-data",
            FakeResponse{200, R"({"success":true,"data":{"status":"denied"},"error_data":{"kind":"x"}})"});
  const auto failure = [](std::string_view error, std::optional<std::string> details = std::nullopt) {
    return std::pair<std::string, bool>{LocalApiClient::err(error, std::move(details)).text, true};
  };
  McpProcess mcp(assistant_mode(api.base_url(), std::nullopt));
  mcp.handshake();
  const auto check = [&](const std::string& id) {
    return agent_server_call(mcp, "zelqo_check_approval", {{"approval_id", id}});
  };
  EXPECT_EQ(check("not-found"), failure("Zelqo API returned error status: 404 Not Found"));
  EXPECT_EQ(check("line-feed"),
            (std::pair<std::string, bool>{
                "{\n  \"approval_id\": \"line-feed\",\n  \"status\": \"approved\",\n  \"edited_content\": null\n}",
                false}));
  EXPECT_EQ(check("trailing"), failure("Failed to parse Zelqo API response", "error decoding response body"));
  EXPECT_EQ(check("refused"), failure("Zelqo API returned error", "Unknown error"));
  EXPECT_EQ(check("no-data"), failure("Zelqo API response missing data field"));
  EXPECT_EQ(WireJson::parse(check("error-data").first)["status"], "denied");
  EXPECT_EQ(mcp.finish().code, 0) << mcp.log();

  McpProcess down(
      assistant_mode("http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()), std::nullopt));
  down.handshake();
  auto [text, is_error] = agent_server_call(down, "zelqo_check_approval", {{"approval_id", "a"}});
  EXPECT_TRUE(is_error);
  EXPECT_EQ(WireJson::parse(text)["error"], "Failed to connect to Zelqo API");
  EXPECT_TRUE(WireJson::parse(text)["details"].get<std::string>().starts_with("error sending request for url ("));
}

// Bases with any number of trailing slashes; every id one segment; query pairs form-encoded.
TEST(AgentServerProgram, JoinAndEncodingTable) {
  FakeLocalApi api;
  api.reply("GET /api/ai-agent/assistants/as-1/memories", test::api_success("[]"));
  for (const std::string& base : {api.base_url(), api.base_url() + "/", api.base_url() + "///"}) {
    McpProcess mcp(assistant_mode(base, std::nullopt));
    mcp.handshake();
    const std::pair<const char*, const char*> ids[] = {
        {"a/b", "a%2Fb"},     {"x?y=1", "x%3Fy%3D1"}, {"..", "%2E%2E"}, {".", "%2E"},
        {"50%", "50%25"},     {"é ü", "%C3%A9%20%C3%BC"}, {"ok-_~1", "ok-_~1"},
    };
    for (const auto& [id, segment] : ids) {
      agent_server_call(mcp, "zelqo_memory_delete", {{"memory_id", id}});
      EXPECT_EQ(api.calls().back(), std::string("DELETE /api/ai-agent/assistants/as-1/memories/") + segment)
          << base << " " << id;
    }
    agent_server_call(mcp, "zelqo_memory_search", {{"query", "fix bug & ship"}});
    EXPECT_EQ(api.calls().back(), "GET /api/ai-agent/assistants/as-1/memories?q=fix+bug+%26+ship") << base;
    EXPECT_EQ(mcp.finish().code, 0) << mcp.log();
  }
}

}  // namespace
}  // namespace zq::task_tool_server
