#include "local_deployment/run_environment.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zq::local_deployment {
namespace {

utils::Uuid uuid_of(std::uint8_t fill, std::uint8_t last) {
  utils::Uuid id;
  id.bytes.fill(fill);
  id.bytes[15] = last;
  return id;
}

TEST(RunEnvironment, EachWorkspaceHasItsOwnStablePortPair) {
  struct Case {
    utils::Uuid id;
    std::uint32_t frontend;
  };
  for (const auto& c : {Case{uuid_of(0, 0), 4000}, Case{uuid_of(0, 1), 4002}, Case{uuid_of(0xff, 0xff), 47648}}) {
    const auto ports = workspace_port_pair(c.id);
    EXPECT_EQ(ports.frontend, c.frontend) << c.id.to_string();
    EXPECT_EQ(ports.backend, c.frontend + 1);
  }
  const auto any = utils::Uuid::new_v4();
  EXPECT_EQ(workspace_port_pair(any).frontend, workspace_port_pair(any).frontend);
  EXPECT_EQ(workspace_port_pair(any).frontend % 2, 0u);
}

TEST(RunEnvironment, TheApiAddressFollowsBackendPortThenPort) {
  {
    test::ScopedEnv backend("BACKEND_PORT", nullptr), port("PORT", nullptr);
    EXPECT_EQ(local_backend_url(), "http://127.0.0.1:19420");
  }
  {
    test::ScopedEnv backend("BACKEND_PORT", nullptr), port("PORT", "8123");
    EXPECT_EQ(local_backend_url(), "http://127.0.0.1:8123");
  }
  {
    test::ScopedEnv backend("BACKEND_PORT", "9001"), port("PORT", "8123");
    EXPECT_EQ(local_backend_url(), "http://127.0.0.1:9001");
  }
}

executors::ExecutionEnv empty_env() { return executors::ExecutionEnv({}, false, "", "English"); }

// The port check always asks the loopback address, whatever host the proxy names.
TEST(RunEnvironment, TheProxyGoesInOnlyWhenItsLocalPortAnswers) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor listening(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto open_port = listening.local_endpoint().port();
  std::uint16_t closed_port;
  {
    boost::asio::ip::tcp::acceptor gone(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    closed_port = gone.local_endpoint().port();
  }
  const auto proxy = [](std::string http) {
    return utils::ProxyConfig{http, "https://secure:1", "", "environment"};
  };

  auto env = empty_env();
  inject_proxy(env, proxy("http://user:secret@proxy.example:" + std::to_string(open_port)));
  EXPECT_EQ(env.get("HTTP_PROXY"), "http://user:secret@proxy.example:" + std::to_string(open_port));
  EXPECT_EQ(env.get("http_proxy"), env.get("HTTP_PROXY"));
  EXPECT_EQ(env.get("HTTPS_PROXY"), "https://secure:1");
  EXPECT_EQ(env.get("https_proxy"), "https://secure:1");

  test::LogCapture log;
  auto skipped = empty_env();
  inject_proxy(skipped, proxy("http://user:secret@127.0.0.1:" + std::to_string(closed_port)));
  EXPECT_FALSE(skipped.get("HTTP_PROXY"));
  EXPECT_FALSE(skipped.get("HTTPS_PROXY"));
  EXPECT_EQ(log.count("Proxy port not responding, skipping proxy injection for this spawn"), 1);
  EXPECT_EQ(log.count("secret"), 0) << "the address is logged without its user information";

  auto unparsable = empty_env();
  inject_proxy(unparsable, proxy("http://proxy.example"), [](std::uint16_t) -> bool { throw std::logic_error("checked"); });
  EXPECT_EQ(unparsable.get("HTTP_PROXY"), "http://proxy.example") << "no port to check: injected";

  auto kept = empty_env();
  kept.insert("HTTP_PROXY", "http://mine:1");
  inject_proxy(kept, proxy("http://other:2"), [](std::uint16_t) { return true; });
  EXPECT_EQ(kept.get("HTTP_PROXY"), "http://mine:1");
  EXPECT_FALSE(kept.get("HTTPS_PROXY"));
}

TEST(RunEnvironment, OnlyAgentsThatAskBeforeToolsRunGetTheApprovalBridge) {
  using enum executors::BaseCodingAgent;
  EXPECT_FALSE(asks_before_tools_run(executors::ScriptRequest{"true", executors::ScriptRequestLanguage::Bash, executors::ScriptContext::SetupScript, std::nullopt}));
  for (auto agent : {CLAUDE_CODE, GEMINI, CODEX, OPENCODE, QWEN_CODE, AMP, CURSOR_AGENT, COPILOT, DROID}) {
    const bool asks = agent == CLAUDE_CODE || agent == GEMINI || agent == CODEX || agent == OPENCODE ||
                      agent == QWEN_CODE || agent == COPILOT;
    executors::CodingAgentInitialRequest initial{};
    initial.executor_profile_id = executors::ExecutorProfileId::for_agent(agent);
    EXPECT_EQ(asks_before_tools_run(initial), asks) << executors::to_string(agent);
    executors::CodingAgentFollowUpRequest follow_up{};
    follow_up.executor_profile_id = initial.executor_profile_id;
    EXPECT_EQ(asks_before_tools_run(follow_up), asks) << executors::to_string(agent);
  }
}

}  // namespace
}  // namespace zq::local_deployment
