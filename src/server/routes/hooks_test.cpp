/*
 * Drives the hook routes over HTTP with a skill host in the shared slot: a scripted fake that
 * records its calls, or the project's own host running a plugin. A 202 says nothing of delivery,
 * so the tests poll for effects with a deadline, or send a last marker event and look at what
 * arrived before it.
 */
#include "server/routes/hooks.h"

#include "server/routes/routes_test_fixture.h"
#include "services/skills/skills/skill_host.h"
#include "services/skills/skills/skill_host_manager.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/skill_hosts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/process/env.h"
#include "utils/process/port_file.h"

#include <filesystem>
#include <fstream>

namespace zq::server::routes::testing {
namespace {

using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Starts a host, puts it in the slot the server reads and empties the slot again on teardown.
class HookRoutes : public ApiTest {
 protected:
  // The scripted fake host (tests/support/skill_hosts) in the slot.
  void install(const ordered_json& script) {
    // Written before the start, so the fake finds its script whenever it reads it.
    std::ofstream(data_dir() / "fake-skill-host.json") << script.dump();
    start(test::fake_skill_host_entry());
  }
  // A failed ASSERT leaves this function only: neither host_ nor the slot is set then. A test that
  // goes on to use host_ wraps the call in ASSERT_NO_FATAL_FAILURE.
  void start(const fs::path& entry) {
    auto host = std::make_shared<services::skills::SkillHostManager>(entry, test::test_runtime().executor());
    auto started = test::on_test_runtime(host->start());
    ASSERT_TRUE(started) << started.error().message();
    host_ = host;
    state_->skill_host->install(std::move(host));
  }
  void TearDown() override {
    // Done before the base teardown, since state_ comes from the base fixture.
    state_->skill_host->install(nullptr);
    ApiTest::TearDown();
  }
  // The params of every "hooks.emit" the fake host was sent, in order.
  std::vector<ordered_json> hook_calls() const { return test::fake_skill_host_calls(data_dir(), "hooks.emit"); }
  // Once a last event sent after them has arrived, the requests before it
  // have sent whatever they were going to.
  std::vector<ordered_json> calls_before_sentinel() {
    auto r = post("/api/hooks/emit", R"({"hook_name":"sentinel","event":{},"context":{}})");
    EXPECT_EQ(r.status, 202u);
    EXPECT_TRUE(test::eventually(
        [&] {
          auto calls = hook_calls();
          // The empty check has to come first: back() on an empty vector is undefined.
          return !calls.empty() && calls.back()["hookName"] == "sentinel";
        },
        10s));
    auto calls = hook_calls();
    calls.pop_back();
    return calls;
  }
  test::HttpReply post(std::string_view target, std::string body, std::string content_type = "application/json") {
    return test::HttpClient(server_->port()).request("POST", target, {{"Content-Type", content_type}}, std::move(body));
  }
  static fs::path data_dir() { return *utils::env::get("ZQ_DATA_DIR"); }

  std::shared_ptr<services::skills::SkillHostManager> host_;
};

TEST_F(HookRoutes, ABatchIsSentInOrderAndAFailureWarnsAndGoesOn) {
  // Makes the fake answer the hook named "second" with the error "boom", which turns up in the
  // warning below.
  install({{"hookErrors", {{"second", "boom"}}}});
  test::LogCapture log;
  // The second event has null for both values, which is not the same as leaving the keys out. The
  // third carries a key the request type does not have; it is ignored and does not reach the host.
  auto r = post("/api/hooks/emit-batch",
                R"([{"hook_name":"first","event":{"n":1},"context":{"taskId":"t"}},)"
                R"({"hook_name":"second","event":null,"context":null},)"
                R"({"hook_name":"third","event":[3],"context":{},"extra":1}])");
  EXPECT_EQ(r.status, 202u);
  EXPECT_EQ(r.body, "");
  // Three calls show that the failure of the second did not stop the loop. Each event is awaited
  // before the next is sent, so the warning for "second" has been logged by the time the third
  // call is seen.
  ASSERT_TRUE(test::eventually([&] { return hook_calls().size() == 3; }, 10s));
  const auto calls = hook_calls();
  EXPECT_EQ(calls[0].dump(), R"({"hookName":"first","event":{"n":1},"context":{"taskId":"t"}})");
  EXPECT_EQ(calls[1].dump(), R"({"hookName":"second","event":null,"context":null})");
  EXPECT_EQ(calls[2].dump(), R"({"hookName":"third","event":[3],"context":{}})");
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       test::LogLine{spdlog::level::warn, "Batch hook emission failed for second: JSON-RPC error: boom"}),
            1)
      << log.text();
  // The batch warning spells "hook" in lower case, so this text matches the single-event warning
  // and not the batch one.
  EXPECT_EQ(log.count("Hook emission failed"), 0) << log.text();
}

TEST_F(HookRoutes, BodiesAreCheckedBeforeTheSlotAndNothingIsSentForARefusal) {
  struct Case {
    const char* target;
    std::string body;
    std::string content_type;
    // Well-formed bodies are the ones whose status depends on the host, 202 against 503. The 415
    // and 422 cases stay the same, as the body is checked first.
    unsigned with_host, without_host;
    const char* text;  // part of the refusal; null for an empty body
  } cases[] = {
      {"/api/hooks/emit-batch", "[]", "application/json", 202, 503, nullptr},
      {"/api/hooks/emit", R"({"hook_name":"h","event":{}})", "application/json", 422, 422, "missing field `context`"},
      {"/api/hooks/emit-batch", R"([{"hook_name":"h","context":{}}])", "application/json", 422, 422,
       "[0]: missing field `event`"},
      {"/api/hooks/emit-batch", R"({"hook_name":"h","event":{},"context":{}})", "application/json", 422, 422, ""},
      {"/api/hooks/emit", R"({"hook_name":"h","event":{},"context":{}})", "text/plain", 415, 415,
       "Content-Type: application/json"},
      {"/api/hooks/emit", R"({"hook_name":"h","event":{},"context":{}})", "application/json", 202, 503, nullptr},
  };
  for (bool host : {true, false}) {
    if (host) install(ordered_json::object());
    else state_->skill_host->install(nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.target) + " " + c.body + (host ? " with host" : " without host"));
      auto r = post(c.target, c.body, c.content_type);
      EXPECT_EQ(r.status, host ? c.with_host : c.without_host);
      if (c.text) {
        EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
      } else {
        EXPECT_EQ(r.body, "");
      }
    }
    if (host) {
      const auto calls = calls_before_sentinel();
      // Two of the six requests were accepted, but the empty batch has nothing to send, so the one
      // call left is that of the last case.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0]["hookName"], "h");
    }
  }
}

// From the deployment's emitter through the port file and the real route to
// a plugin's hook in the project's own skill host.
TEST_F(HookRoutes, AnAgentEndFromTheDeploymentsEmitterReachesAPluginsHook) {
  test::TempDir runtime_dir;
  // In force until the test ends, so it covers both the writing of the port file and the emitting.
  test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime_dir.path().c_str());
  ASSERT_TRUE(utils::write_port_file("zelqo", server_->port()));
  const auto seen = data_dir() / "agent-end.json";
  const auto plugin = fs::path(*utils::env::get("HOME")) / ".zelqo/extensions/ender";
  fs::create_directories(plugin);
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before the host loads the plugin; the same goes for index.js.
  std::ofstream(plugin / "zelqo.plugin.json") << R"({"id":"ender","name":"Ender"})";
  // The plugin writes what its hook receives to `seen`. Dumping the path as JSON gives a quoted
  // and escaped literal that JavaScript reads as it stands.
  std::ofstream(plugin / "index.js")
      << "const fs = require('node:fs');\n"
         "module.exports.register = (api) => api.registerHook('agent_end', (event, context) => {\n"
         "  fs.writeFileSync(" << ordered_json(seen.string()).dump() << ", JSON.stringify({ event, context }));\n"
         "});\n";
  ASSERT_NO_FATAL_FAILURE(start(test::project_skill_host_entry()));
  auto loading = host_->load_plugins(std::nullopt, {}, utils::json::Value(ordered_json{{"plugins", {{"entries", ordered_json::object()}}}}));
  auto loaded = test::on_test_runtime(std::move(loading));
  ASSERT_TRUE(loaded) << loaded.error().message();

  auto& emitter = *deployment_->hook_emitter();
  emitter.emit("agent_end", ordered_json{{"success", true}, {"exitCode", 0}, {"errorType", nullptr}},
               ordered_json{{"taskId", "t1"}, {"projectId", "p1"}, {"sessionKey", "s1"}});
  emitter.flush_sync();
  ASSERT_TRUE(test::eventually([&] { return fs::exists(seen); }, 10s));
  std::string text;
  // writeFileSync creates the file before it fills it, so a file that exists may still be empty;
  // the content is polled for as well.
  ASSERT_TRUE(test::eventually(
      [&] {
        std::ifstream in(seen);
        text.assign(std::istreambuf_iterator<char>(in), {});
        return !text.empty();
      },
      5s));
  // The null value and the order of the keys come through unchanged, hence the comparison as text.
  EXPECT_EQ(text,
            R"({"event":{"success":true,"exitCode":0,"errorType":null},"context":{"taskId":"t1","projectId":"p1","sessionKey":"s1"}})");
}

}  // namespace
}  // namespace zq::server::routes::testing
