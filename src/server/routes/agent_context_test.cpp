/*
 * Runs the before-start route over HTTP against a scripted fake skill host. A test writes a script
 * and installs the host, posts a body with `ask`, then checks the reply, the hook calls the host
 * recorded or the captured log. The host must be installed before the request, since the handler
 * takes the manager from the slot each time. The last test goes through the executors' own caller
 * to show where the text ends up.
 */
#include "server/routes/agent_context.h"

#include "executors/actions/coding_agent_initial.h"
#include "executors/execution_env.h"
#include "server/routes/routes_test_fixture.h"
#include "services/skills/skills/skill_host.h"
#include "services/skills/skills/skill_host_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/skill_hosts.h"
#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"
#include "utils/process/env.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <filesystem>
#include <fstream>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;
using nlohmann::ordered_json;

class BeforeStart : public ApiTest {
 protected:
  // Short enough that the silent-host case ends quickly; the same number appears in the warning
  // that case expects.
  static constexpr std::chrono::milliseconds kShortLimit{300};

  // `state_` belongs to the base class, so it exists by the time this member is built from it.
  BeforeStart() : hook_server_(under_api(agent_context::router(*state_, kShortLimit))) {}

  static http::Router under_api(http::Router family) {
    http::Router api;
    api.nest("/api", std::move(family));
    return api;
  }

  // Starts the scripted fake host (see tests/support/skill_hosts) and puts
  // its manager in the deployment's slot.
  void install(const ordered_json& script) {
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before the host is started below.
    std::ofstream(data_dir() / "fake-skill-host.json") << script.dump();
    auto host = std::make_shared<services::skills::SkillHostManager>(test::fake_skill_host_entry(),
                                                                      test::test_runtime().executor());
    auto started = test::on_test_runtime(host->start());
    ASSERT_TRUE(started) << started.error().message();
    // Reached only after a good start: the assertion above leaves the function, and the slot then
    // keeps what it held.
    state_->skill_host->install(std::move(host));
  }
  // A hook that answers `result`.
  void answering(const ordered_json& result) { install({{"answers", {{"hooks.emit", result}}}}); }
  // The params of every hook the fake host was sent, in order.
  std::vector<ordered_json> hook_calls() const { return test::fake_skill_host_calls(data_dir(), "hooks.emit"); }
  static std::filesystem::path data_dir() { return *utils::env::get("ZQ_DATA_DIR"); }
  void TearDown() override {
    // Empties the slot before the base class takes down the state that owns it.
    state_->skill_host->install(nullptr);
    ApiTest::TearDown();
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
  // The cases run from both texts present, through a number in place of a string, to a reply with
  // no "result", one whose "result" is a string, and one that is no object at all. A wrong type
  // drops only its own text, as the second case shows.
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
    answering(c.result);
    auto r = ask(Json{{"prompt", "go"}});
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(data_text(r), c.data) << c.result.dump();
  }
}

TEST_F(BeforeStart, ThePromptAndTheIdsReachTheHookAsTheyCame) {
  answering(ordered_json::object());
  ask(Json{{"prompt", "one"}});
  ask(Json{{"prompt", "two"}, {"task_id", nullptr}, {"project_id", nullptr}});
  ask(Json{{"prompt", "three"}, {"task_id", "not-a-uuid"}, {"project_id", "p"}, {"other", 1}});
  // The array form of the body: the values fill prompt, task_id and project_id in that order.
  ask(Json::array({"four", "t", nullptr}));
  const auto calls = hook_calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].dump(),
            R"({"hookName":"before_agent_start","event":{"prompt":"one"},"context":{"taskId":null,"projectId":null}})");
  // An id sent as null reaches the hook just as one left out does.
  EXPECT_EQ(calls[1]["context"].dump(), R"({"taskId":null,"projectId":null})");
  EXPECT_EQ(calls[2]["context"].dump(), R"({"taskId":"not-a-uuid","projectId":"p"})");
  EXPECT_EQ(calls[3]["event"]["prompt"], "four");
  EXPECT_EQ(calls[3]["context"].dump(), R"({"taskId":"t","projectId":null})");

  auto refused = ask(Json{{"task_id", "t"}});
  EXPECT_EQ(refused.status, 422u);
  EXPECT_NE(refused.body.find("missing field `prompt`"), std::string::npos) << refused.body;
  // Still four: a body without a prompt is refused before the hook is sent.
  EXPECT_EQ(hook_calls().size(), 4u);
}

TEST_F(BeforeStart, AFailingSilentOrMissingSkillHostAnswersNoText) {
  struct Case {
    std::optional<ordered_json> script;  // none: no skill host
    std::string warning;                 // empty: nothing logged
  } cases[] = {
      {ordered_json{{"errors", {{"hooks.emit", "boom"}}}}, "before_agent_start hook failed: JSON-RPC error: boom"},
      {ordered_json{{"silent", {"hooks.emit"}}}, "before_agent_start hook failed: JSON-RPC timeout after 300ms"},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The slot is shared by the loop's cases, so the case without a script has to empty it itself,
    // or the silent host would stay in place.
    if (c.script) install(*c.script);
    else state_->skill_host->install(nullptr);
    // Made after the install, so it covers the request and not the host's start.
    test::LogCapture log;
    auto r = ask(Json{{"prompt", "go"}});
    EXPECT_EQ(r.status, 200u);
    // The same whole body is expected in all three cases: the caller cannot tell a failure from a
    // hook with nothing to say.
    EXPECT_EQ(r.body, R"({"success":true,"data":{},"error_data":null,"message":null})");
    if (c.warning.empty()) {
      EXPECT_EQ(log.count("before_agent_start"), 0) << log.text();
    } else {
      // Level and full text are compared, and the warning must appear exactly once.
      const auto lines = log.lines();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), test::LogLine{spdlog::level::warn, c.warning}), 1)
          << log.text();
    }
  }
}

TEST_F(BeforeStart, TheExecutorsCallerPutsTheHooksTextInFrontOfThePrompt) {
  answering(ordered_json{{"result", {{"prependContext", "Skills say hello."}}}});
  executors::ExecutionEnv env(executors::RepoContext{}, false, "", "English");
  // This is the base fixture's server, not `hook_server_`, so the request takes the route as that
  // server mounts it.
  env.insert("ZELQO_BACKEND_URL", "http://127.0.0.1:" + std::to_string(server_->port()));
  env.insert("ZELQO_TASK_ID", "task-1");
  const std::string prompt = utils::block_on(executors::inject_agent_context("Fix the bug.", env));
  // The hook's text comes first, then one blank line, then the prompt unchanged.
  EXPECT_EQ(prompt, "Skills say hello.\n\nFix the bug.");
}

}  // namespace
}  // namespace zq::server::routes::testing
