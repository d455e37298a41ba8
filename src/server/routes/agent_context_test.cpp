#include "server/routes/agent_context.h"

#include "executors/actions/coding_agent_initial.h"
#include "executors/execution_env.h"
#include "server/routes/routes_test_fixture.h"
#include "services/skills/skill_host.h"
#include "tests/support/log_capture.h"
#include "utils/runtime.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;
using nlohmann::ordered_json;

// Records each hook and answers it with a fixed result; `silent` never answers.
class FakeSkillHost final : public services::skills::SkillHostManager {
 public:
  explicit FakeSkillHost(std::expected<ordered_json, std::string> answer, bool silent = false)
      : answer_(std::move(answer)), silent_(silent) {}

  boost::asio::awaitable<std::expected<ordered_json, std::string>> emit_hook(const std::string& hook_name,
                                                                            const ordered_json& event,
                                                                            const ordered_json& context) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(ordered_json{{"hookName", hook_name}, {"event", event}, {"context", context}});
    }
    if (silent_) {
      boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
      co_await forever.async_wait(boost::asio::use_awaitable);
    }
    co_return answer_;
  }
  std::vector<ordered_json> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::expected<ordered_json, std::string> answer_;
  bool silent_;
  mutable std::mutex mutex_;
  std::vector<ordered_json> calls_;
};

class BeforeStart : public ApiTest {
 protected:
  static constexpr std::chrono::milliseconds kShortLimit{300};

  BeforeStart() : hook_server_(under_api(agent_context::router(*state_, kShortLimit))) {}

  static http::Router under_api(http::Router family) {
    http::Router api;
    api.nest("/api", std::move(family));
    return api;
  }

  std::shared_ptr<FakeSkillHost> install(std::expected<ordered_json, std::string> answer, bool silent = false) {
    auto host = std::make_shared<FakeSkillHost>(std::move(answer), silent);
    state_->skill_host->install(host);
    return host;
  }
  test::HttpReply ask(const Json& body) {
    return test::HttpClient(hook_server_.port())
        .request("POST", "/api/agent-context/before-start", {{"Content-Type", "application/json"}}, body.dump());
  }
  // The reply's data as written, keys in their order.
  static std::string data_text(const test::HttpReply& r) { return ordered_json::parse(r.body)["data"].dump(); }

  test::TestServer hook_server_;
};

TEST_F(BeforeStart, TheHooksTextsAreAnsweredOnlyFromTheResultObjectsStrings) {
  struct Case {
    ordered_json result;
    const char* data;
  } cases[] = {
      {{{"result", {{"prependContext", "P"}, {"systemPrompt", "S"}}}},
       R"({"prepend_context":"P","system_prompt":"S"})"},
      {{{"result", {{"systemPrompt", "S"}, {"prependContext", 5}}}}, R"({"system_prompt":"S"})"},
      {{{"prependContext", "P"}}, "{}"},
      {{{"result", "P"}}, "{}"},
      {"P", "{}"},
  };
  for (const auto& c : cases) {
    install(c.result);
    auto r = ask(Json{{"prompt", "go"}});
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(data_text(r), c.data) << c.result.dump();
  }
}

TEST_F(BeforeStart, ThePromptAndTheIdsReachTheHookAsTheyCame) {
  auto host = install(ordered_json::object());
  ask(Json{{"prompt", "one"}});
  ask(Json{{"prompt", "two"}, {"task_id", nullptr}, {"project_id", nullptr}});
  ask(Json{{"prompt", "three"}, {"task_id", "not-a-uuid"}, {"project_id", "p"}, {"other", 1}});
  ask(Json::array({"four", "t", nullptr}));
  const auto calls = host->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].dump(),
            R"({"hookName":"before_agent_start","event":{"prompt":"one"},"context":{"taskId":null,"projectId":null}})");
  EXPECT_EQ(calls[1]["context"].dump(), R"({"taskId":null,"projectId":null})");
  EXPECT_EQ(calls[2]["context"].dump(), R"({"taskId":"not-a-uuid","projectId":"p"})");
  EXPECT_EQ(calls[3]["event"]["prompt"], "four");
  EXPECT_EQ(calls[3]["context"].dump(), R"({"taskId":"t","projectId":null})");

  auto refused = ask(Json{{"task_id", "t"}});
  EXPECT_EQ(refused.status, 422u);
  EXPECT_NE(refused.body.find("missing field `prompt`"), std::string::npos) << refused.body;
  EXPECT_EQ(host->calls().size(), 4u);
}

TEST_F(BeforeStart, AFailingSilentOrMissingSkillHostAnswersNoText) {
  struct Case {
    std::shared_ptr<FakeSkillHost> host;
    std::string warning;  // empty: nothing logged
  } cases[] = {
      {std::make_shared<FakeSkillHost>(std::unexpected("JSON-RPC error: boom")),
       "before_agent_start hook failed: JSON-RPC error: boom"},
      {std::make_shared<FakeSkillHost>(ordered_json::object(), true),
       "before_agent_start hook failed: JSON-RPC timeout after 300ms"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    state_->skill_host->install(c.host);
    test::LogCapture log;
    auto r = ask(Json{{"prompt", "go"}});
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"success":true,"data":{},"error_data":null,"message":null})");
    if (c.warning.empty()) {
      EXPECT_EQ(log.count("before_agent_start"), 0) << log.text();
    } else {
      const auto lines = log.lines();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), test::LogLine{spdlog::level::warn, c.warning}), 1)
          << log.text();
    }
  }
}

TEST_F(BeforeStart, TheExecutorsCallerPutsTheHooksTextInFrontOfThePrompt) {
  install(ordered_json{{"result", {{"prependContext", "Skills say hello."}}}});
  executors::ExecutionEnv env(executors::RepoContext{}, false, "", "English");
  env.insert("ZELQO_BACKEND_URL", "http://127.0.0.1:" + std::to_string(server_->port()));
  env.insert("ZELQO_TASK_ID", "task-1");
  const std::string prompt = utils::block_on(executors::inject_agent_context("Fix the bug.", env));
  EXPECT_EQ(prompt, "Skills say hello.\n\nFix the bug.");
}

}  // namespace
}  // namespace zq::server::routes::testing
