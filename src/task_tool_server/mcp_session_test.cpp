// task_tool_server as an agent runs it: the built program over real pipes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/fake_http_server.h"
#include "db/models/project.h"
#include "task_tool_server/mcp/stdio_server.h"
#include "tests/support/mcp_process.h"

namespace zq::task_tool_server {
namespace {

using WireJson = nlohmann::json;
using namespace std::chrono_literals;
using test::McpProcess;

const std::string kRepos =
    R"([{"id":"22222222-2222-4222-8222-222222222222","path":"/r/api","name":"api","display_name":"API",)"
    R"("setup_script":null,"cleanup_script":null,"archive_script":null,"copy_files":null,)"
    R"("parallel_setup_script":false,"dev_server_script":null,"default_target_branch":null,)"
    R"("default_working_dir":null,"created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00Z"}])";

std::string port_of(const test::FakeHttpServer& api) { return std::to_string(api.port()); }

TEST(McpSession, HandshakeListingAndDispatch) {
  test::FakeHttpServer api([](const test::FakeRequest& r) {
    if (r.target == "/api/repos") return test::api_success(kRepos);
    return test::api_failure("Workspace not found", 404);
  });
  McpProcess mcp({.env = {{"PORT", port_of(api)}, {"NO_COLOR", "1"}}, .args = {"--mcp", "extra"}});
  WireJson init = mcp.handshake();
  EXPECT_EQ(init["protocolVersion"], "2025-03-26");
  EXPECT_EQ(init["serverInfo"], (WireJson{{"name", "zelqo"}, {"version", "1.0.0"}}));
  EXPECT_EQ(init["capabilities"], (WireJson{{"tools", WireJson::object()}}));
  EXPECT_EQ(init["instructions"].get<std::string>().size(), 871u);

  WireJson listed = mcp.request("list", "tools/list", nullptr);
  EXPECT_EQ(listed["id"], "list");
  std::set<std::string> names;
  for (const auto& tool : listed["result"]["tools"]) {
    names.insert(tool["name"]);
    EXPECT_TRUE(tool["inputSchema"].is_object());
    EXPECT_FALSE(tool.contains("title"));
  }
  EXPECT_EQ(names.size(), 15u);
  EXPECT_FALSE(names.contains("get_context"));
  EXPECT_TRUE(names.contains("pageindex_search"));

  WireJson repos = mcp.call_tool("list_repos", nullptr);
  EXPECT_EQ(repos["result"]["isError"], false);
  ASSERT_EQ(repos["result"]["content"].size(), 1u);
  EXPECT_EQ(repos["result"]["content"][0]["type"], "text");
  EXPECT_EQ(repos["result"]["content"][0]["text"],
            "{\n  \"repos\": [\n    {\n      \"id\": \"22222222-2222-4222-8222-222222222222\",\n"
            "      \"name\": \"api\"\n    }\n  ],\n  \"count\": 1\n}");

  const std::pair<WireJson, std::string> errors[] = {
      {mcp.call_tool("get_context", WireJson::object()), "tool not found"},
      {mcp.call_tool("List_Repos", WireJson::object()), "tool not found"},
      {mcp.call_tool("get_repo", WireJson::object()), "failed to deserialize parameters: missing field `repo_id`"},
      {mcp.call_tool("get_repo", {{"repo_id", 5}}),
       "failed to deserialize parameters: invalid type: integer `5`, expected a formatted UUID string"},
  };
  for (const auto& [reply, message] : errors) {
    EXPECT_EQ(reply["error"]["code"], -32602) << reply;
    EXPECT_EQ(reply["error"]["message"], message) << reply;
  }
  EXPECT_EQ(mcp.call_tool("list_organizations", {{"any", {1, 2}}})["result"],
            mcp.call_tool("list_organizations", nullptr)["result"]);

  EXPECT_EQ(mcp.request(7, "ping", nullptr), (WireJson{{"jsonrpc", "2.0"}, {"id", 7}, {"result", WireJson::object()}}));
  EXPECT_EQ(mcp.request(8.5, "ping", nullptr)["id"], 8.5);
  EXPECT_EQ(mcp.request("x", "resources/list", nullptr)["error"]["code"], -32601);
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/whatever"})");
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  EXPECT_EQ(mcp.request(9, "ping", nullptr)["result"], WireJson::object());
  EXPECT_TRUE(mcp.finish().success()) << mcp.log();
  EXPECT_EQ(mcp.rest_of_output(), "");
}

TEST(McpSession, InputClosedBeforeTheHandshakeFails) {
  McpProcess mcp({.env = {{"PORT", std::to_string(test::FakeHttpServer::closed_port())}}});
  auto status = mcp.finish();
  EXPECT_EQ(status.code, 1);
  EXPECT_NE(mcp.log().find("serving error: "), std::string::npos) << mcp.log();
  EXPECT_NE(mcp.log().find("\nError: connection closed: initialize request\n"), std::string::npos) << mcp.log();
  EXPECT_EQ(mcp.rest_of_output(), "");
}

TEST(McpSession, AnotherMessageBeforeInitializeFails) {
  McpProcess mcp({.env = {{"PORT", std::to_string(test::FakeHttpServer::closed_port())}}});
  mcp.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(mcp.finish().code, 1);
  EXPECT_NE(mcp.log().find("Error: expected initialize request, but received: "), std::string::npos) << mcp.log();
}

TEST(McpSession, StartFailuresExitWithTheirText) {
  const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> cases[] = {
      {{{"MCP_PORT", ""}, {"PORT", "19420"}}, "Error: Invalid port value '': cannot parse integer from empty string\n"},
      {{}, "Error: No such file or directory\n"},
      {{{"ZELQO_BUTLER_MODE", "false"}, {"PORT", std::to_string(test::FakeHttpServer::closed_port())}},
       "Error: Failed to fetch assistant_id after 3 attempts: Failed to call bootstrap endpoint: "},
  };
  for (const auto& [env, want] : cases) {
    McpProcess mcp({.env = env});
    EXPECT_EQ(mcp.finish().code, 1);
    EXPECT_NE(mcp.log().find(want), std::string::npos) << mcp.log();
    EXPECT_EQ(mcp.rest_of_output(), "");
  }
}

TEST(McpSession, AssistantModeServesTheAssistantToolSet) {
  test::FakeHttpServer api([](const test::FakeRequest&) { return test::api_failure("no", 404); });
  McpProcess mcp({.env = {{"PORT", port_of(api)}, {"ZELQO_BUTLER_MODE", ""}, {"ZELQO_ASSISTANT_ID", "a-1"}}});
  mcp.handshake();
  std::set<std::string> names;
  const WireJson listed = mcp.request(1, "tools/list", nullptr);
  for (const auto& tool : listed["result"]["tools"]) {
    names.insert(tool["name"].get<std::string>());
    EXPECT_FALSE(tool["description"].get<std::string>().empty());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
  }
  EXPECT_EQ(names.size(), 44u);
  for (const auto& name : names) EXPECT_TRUE(name.starts_with("zelqo_")) << name;
  EXPECT_TRUE(mcp.finish().success());
  EXPECT_TRUE(api.requests().empty());
  EXPECT_NE(mcp.log().find("[MCP] Using assistant_id from ZELQO_ASSISTANT_ID env"), std::string::npos);
}

TEST(McpSession, ColourUnlessNoColorHasAValue) {
  for (const char* value : {"1", ""}) {
    McpProcess mcp({.env = {{"PORT", std::to_string(test::FakeHttpServer::closed_port())}, {"NO_COLOR", value}}});
    mcp.handshake();
    mcp.finish();
    const bool coloured = mcp.log().find("\x1b[") != std::string::npos;
    EXPECT_EQ(coloured, *value == '\0') << value << mcp.log();
  }
}

// Calls run at once, and the answers are whole lines among busy logging.
TEST(McpSession, CallsRunConcurrentlyAndOutputStaysMcp) {
  constexpr int kCalls = 8;
  std::mutex mu;
  std::condition_variable arrived;
  int waiting = 0;
  int most_at_once = 0;
  test::FakeHttpServer api([&](const test::FakeRequest& r) {
    if (r.target != "/api/repos") return test::api_failure("no", 404);
    std::unique_lock lock(mu);
    most_at_once = std::max(most_at_once, ++waiting);
    arrived.notify_all();
    arrived.wait_for(lock, 10s, [&] { return waiting >= kCalls; });
    return test::api_success(kRepos);
  });
  McpProcess mcp({.env = {{"PORT", port_of(api)}}});
  mcp.handshake();
  for (int i = 0; i < kCalls; ++i)
    mcp.send(WireJson{{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"}, {"params", {{"name", "list_repos"}}}}
                 .dump());
  for (int i = 0; i < 200; ++i) mcp.send(WireJson{{"jsonrpc", "2.0"}, {"id", "p" + std::to_string(i)}, {"method", "ping"}}.dump());
  std::set<WireJson> answered;
  while (answered.size() < kCalls + 200) {
    auto line = mcp.read_line();
    ASSERT_TRUE(line) << mcp.log();
    WireJson reply = WireJson::parse(*line);
    EXPECT_EQ(reply["jsonrpc"], "2.0");
    if (reply["id"].is_number()) {
      EXPECT_EQ(reply["result"]["isError"], false) << reply;
    }
    answered.insert(reply["id"]);
  }
  EXPECT_EQ(most_at_once, kCalls);
  EXPECT_TRUE(mcp.finish().success());
  EXPECT_EQ(mcp.rest_of_output(), "");
  EXPECT_NE(mcp.log().find("[MCP] request ping"), std::string::npos);
}

// Pings and notifications may come before the initialized notification; the
// session starts with it.
TEST(McpSession, PingsAndNotificationsBeforeInitializedAreTaken) {
  McpProcess mcp({.env = {{"PORT", std::to_string(test::FakeHttpServer::closed_port())}}});
  EXPECT_EQ(mcp.request(0, "initialize",
                        {{"protocolVersion", "2025-03-26"},
                         {"capabilities", WireJson::object()},
                         {"clientInfo", {{"name", "early"}, {"version", "1"}}}})["result"]["protocolVersion"],
            "2025-03-26");
  EXPECT_EQ(mcp.request(1, "ping", nullptr)["result"], WireJson::object());
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":1,"progress":1}})");
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  EXPECT_EQ(mcp.request(2, "ping", nullptr)["result"], WireJson::object());
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(mcp.request(3, "tools/list", nullptr)["result"]["tools"].size(), 15u);
  EXPECT_TRUE(mcp.finish().success()) << mcp.log();
  EXPECT_EQ(mcp.rest_of_output(), "");

  McpProcess other({.env = {{"PORT", std::to_string(test::FakeHttpServer::closed_port())}}});
  other.request(0, "initialize", {{"protocolVersion", "2025-03-26"}, {"capabilities", WireJson::object()}});
  other.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(other.finish().code, 1);
  EXPECT_NE(other.log().find("Error: expected initialized notification, but received: "), std::string::npos)
      << other.log();
}

// The negotiated protocol has batches: one array answers the requests of one,
// in their order; notifications and responses in it get none.
TEST(McpSession, ABatchIsAnsweredByOneArray) {
  McpProcess mcp({.env = {{"PORT", std::to_string(test::FakeHttpServer::closed_port())}}});
  mcp.handshake();
  const struct {
    const char* batch;
    const char* answer;  // null: none
  } cases[] = {
      {R"([{"jsonrpc":"2.0","id":"a","method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},)"
       R"({"jsonrpc":"2.0","id":2,"method":"nope"},7,{"jsonrpc":"2.0","id":9,"result":{}}])",
       R"([{"jsonrpc":"2.0","id":"a","result":{}},{"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found"}},)"
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}}])"},
      {R"([{"jsonrpc":"2.0","method":"notifications/x"}])", nullptr},
      {R"([1,2])", R"([{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}},)"
                   R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}}])"},
      {R"([])", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
  };
  for (const auto& c : cases) {
    mcp.send(c.batch);
    if (c.answer) {
      auto line = mcp.read_line();
      ASSERT_TRUE(line) << c.batch << mcp.log();
      EXPECT_EQ(WireJson::parse(*line), WireJson::parse(c.answer)) << c.batch;
    }
  }
  // Calls in one batch run at once; each answer is in its request's place.
  mcp.send(R"([{"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"list_repos"}},)"
           R"({"jsonrpc":"2.0","id":11,"method":"tools/list"}])");
  auto both = mcp.read_line();
  ASSERT_TRUE(both) << mcp.log();
  const WireJson answers = WireJson::parse(*both);
  ASSERT_EQ(answers.size(), 2u) << *both;
  EXPECT_EQ(answers[0]["id"], 10);
  EXPECT_EQ(answers[0]["result"]["isError"], true) << "the API is down";
  EXPECT_EQ(answers[1]["id"], 11);
  EXPECT_EQ(answers[1]["result"]["tools"].size(), 15u);
  EXPECT_TRUE(mcp.finish().success()) << mcp.log();
  EXPECT_EQ(mcp.rest_of_output(), "") << "the batch of notifications was not answered";
}

// Text that is not UTF-8, or a lone surrogate, fails to parse; its request's
// id is still answered, so the client does not wait out its time-out.
TEST(McpSession, UnreadableTextIsAParseErrorForTheRequestsId) {
  McpProcess mcp({.env = {{"PORT", std::to_string(test::FakeHttpServer::closed_port())}}});
  mcp.handshake();
  const std::pair<std::string, WireJson> cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"x\xff\"}}", 7},
      {R"({"jsonrpc":"2.0","id":"s","method":"ping","params":{"t":"\ud800"}})", "s"},
      {R"({"jsonrpc":"2.0","id":"t","method":"ping","params":{"t":"\udc00\u00e9"}})", "t"},
      {R"({"jsonrpc":"2.0","id":"\ud800","method":"ping"})", nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xc3\",\"method\":\"ping\"}", nullptr},
      {R"({"jsonrpc":"2.0","id":8,"method":"ping",)", nullptr},
      // An escaped backslash before "u" and a valid pair stay as they are.
      {"{\"id\":\"\\\\ud800\\ud83d\\ude00\",\"method\":\"ping\",\"t\":\"\xff\"}", "\\ud800\U0001F600"},
  };
  for (const auto& [line, id] : cases) {
    mcp.send(line);
    auto reply = mcp.read_line();
    ASSERT_TRUE(reply) << line << mcp.log();
    const WireJson answer = WireJson::parse(*reply);
    EXPECT_EQ(answer["error"]["code"], -32700) << *reply;
    EXPECT_EQ(answer["id"], id) << line;
  }
  EXPECT_TRUE(mcp.finish().success()) << mcp.log();
}

TEST(McpSession, InputOverTheLimitsIsAParseErrorAndTheSessionGoesOn) {
  McpProcess mcp({.env = {{"PORT", std::to_string(test::FakeHttpServer::closed_port())}}});
  mcp.handshake();
  const auto nested = [](std::size_t depth, int id = 1) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping","params":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  const std::string unended(mcp::kMaxLineBytes + 1, ' ');
  for (const std::string& line : {nested(10'000), unended + "{}"}) {
    mcp.send(line);
    auto reply = mcp.read_line();
    ASSERT_TRUE(reply) << mcp.log();
    WireJson answer = WireJson::parse(*reply);
    EXPECT_EQ(answer["error"]["code"], -32700) << *reply;
    EXPECT_TRUE(answer["id"].is_null());
  }
  EXPECT_EQ(mcp.request(2, "ping", nullptr)["result"], WireJson::object()) << "nested within the limit";
  mcp.send(nested(500, 3));
  auto within = mcp.read_line();
  ASSERT_TRUE(within) << mcp.log();
  EXPECT_EQ(WireJson::parse(*within)["id"], 3) << *within;
  EXPECT_TRUE(mcp.finish().success()) << mcp.log();
}

TEST(McpSession, TextsForTheAgentCarryNoUserInformation) {
  const std::string base = "http://admin:s3cret@127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port());
  McpProcess mcp({.env = {{"ZELQO_BACKEND_URL", base}}});
  mcp.handshake();
  WireJson reply = mcp.call_tool("list_repos", nullptr);
  const std::string text = reply["result"]["content"][0]["text"];
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_NE(text.find("error sending request for url (http://127.0.0.1:"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("admin"), std::string::npos) << text;
  mcp.finish();
}

// The agent cancels a call whose first request the local API is still
// answering: the request is ended (the API sees its client go), the call
// sends nothing more and is never answered.
TEST(McpSession, ACancelledCallEndsItsRequestAndIsNotAnswered) {
  std::mutex mu;
  std::condition_variable changed;
  bool answering = false, client_gone = false;
  test::FakeHttpServer api([&](const test::FakeRequest& r) {
    if (r.target != "/api/projects") return test::api_failure("unexpected", 500);
    test::FakeResponse slow;
    slow.announce_length = false;
    slow.stream = [&](const std::function<bool(std::string_view)>& write) {
      {
        std::lock_guard lock(mu);
        answering = true;
      }
      changed.notify_all();
      // Blanks before the JSON, until the client goes (or 30 s pass).
      for (int i = 0; i < 3000 && write(" "); ++i) std::this_thread::sleep_for(10ms);
      {
        std::lock_guard lock(mu);
        client_gone = true;
      }
      changed.notify_all();
    };
    return slow;
  });
  McpProcess mcp({.env = {{"PORT", port_of(api)}}});
  mcp.handshake();
  mcp.send(WireJson{{"jsonrpc", "2.0"},
                    {"id", 1},
                    {"method", "tools/call"},
                    {"params",
                     {{"name", "start_workspace_session"},
                      {"arguments",
                       {{"title", "t"},
                        {"executor", "CLAUDE_CODE"},
                        {"repos", {{{"repo_id", "22222222-2222-4222-8222-222222222222"}, {"base_branch", "main"}}}}}}}}}
               .dump());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return answering; }));
  }
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"user"}})");
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return client_gone; })) << "the request to the API was ended";
  }
  EXPECT_EQ(mcp.request(2, "ping", nullptr)["result"], WireJson::object());
  EXPECT_TRUE(mcp.finish().success()) << mcp.log();
  EXPECT_EQ(mcp.rest_of_output(), "") << "no answer for the cancelled call";
  std::vector<std::string> calls;
  for (const auto& r : api.requests())
    if (!r.target.starts_with("/api/containers/attempt-context")) calls.push_back(r.target);
  EXPECT_EQ(calls, std::vector<std::string>{"/api/projects"}) << "nothing sent after the cancellation";
}

}  // namespace
}  // namespace zq::task_tool_server
