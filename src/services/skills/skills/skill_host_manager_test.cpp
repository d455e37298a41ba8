/*
 * Runs the host manager against a scripted fake host that is a real child process, and checks what
 * comes back: call results, captured log lines, the requests the fake recorded and the pids it
 * wrote. The fixture points ZQ_DATA_DIR at a temporary directory, where a test puts its script
 * before the start it is meant for. Coroutines are driven from the test thread with
 * on_test_runtime, which hands back their result. The tables for the command line, the
 * standard-error levels and the registry reader need no child.
 */
#include "services/skills/skills/skill_host_manager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/skill_hosts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/process/env.h"

namespace zq::services::skills {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The extension is matched exactly, so "index.TS" is run directly, without the loader. Only a
// TypeScript entry goes up one more folder: /app/skill-host/src/index.ts runs in /app/skill-host,
// because node resolves the --import package name from its working directory.
TEST(SkillHostCommandTest, TypeScriptEntriesRunThroughTheLoaderFromTheirPackage) {
  struct Case {
    std::string entry;
    std::vector<std::string> argv;
    std::string cwd;
  } cases[] = {
      {"/app/skill-host/src/index.ts", {"/bin/node", "--import=jiti/register", "/app/skill-host/src/index.ts"},
       "/app/skill-host"},
      {"/app/skill-host/src/index.mts", {"/bin/node", "--import=jiti/register", "/app/skill-host/src/index.mts"},
       "/app/skill-host"},
      {"/app/skill-host/index.js", {"/bin/node", "/app/skill-host/index.js"}, "/app/skill-host"},
      {"/app/skill-host/index.TS", {"/bin/node", "/app/skill-host/index.TS"}, "/app/skill-host"},
      {"index.js", {"/bin/node", "index.js"}, "index.js"},
  };
  for (const auto& c : cases) {
    auto command = skill_host_command("/bin/node", c.entry);
    EXPECT_EQ(command.argv, c.argv) << c.entry;
    EXPECT_EQ(command.cwd, c.cwd) << c.entry;
  }
}

// "First" means the order in which the tags are tried, not their place in the line: "[error] a
// [warn] b" is a warning although "[error]" stands earlier. Tags are case-sensitive, and a line
// that matches none is logged as a warning too.
TEST(SkillHostStderrTest, TheFirstMatchingTagPicksTheLevel) {
  const std::pair<std::string_view, spdlog::level::level_enum> cases[] = {
      {"[debug] x", spdlog::level::debug},        {"[verbose] x", spdlog::level::debug},
      {"[MCP] server up", spdlog::level::info},   {"[info] x", spdlog::level::info},
      {"[error] a [warn] b", spdlog::level::warn}, {"[fatal] x", spdlog::level::err},
      {"[ERROR] capitals", spdlog::level::warn},  {"no tag", spdlog::level::warn},
  };
  for (const auto& [line, level] : cases) EXPECT_EQ(skill_host_stderr_level(line), level) << line;
}

// A manager over the scripted fake host, with its data directory as
// ZQ_DATA_DIR and waits at a fifth of their limits (node takes a while to boot).
class SkillHostManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as an optional so that TearDown can tell a variable that was unset from one that held a
    // value.
    saved_ = utils::env::get("ZQ_DATA_DIR");
    utils::env::set("ZQ_DATA_DIR", dir_.path().string());
  }
  void TearDown() override {
    // Destroying the manager is what kills the child, so it has to come before the checks that no
    // host is left.
    manager_.reset();
    // The group is killed without waiting: give it a moment to go.
    for (int i = 0; i < 100 && test::fake_skill_host_alive(dir_.path()); ++i) std::this_thread::sleep_for(20ms);
    // Runs after each test of the fixture, so a test whose manager leaves a host behind fails even
    // when its own checks pass.
    EXPECT_FALSE(test::fake_skill_host_alive(dir_.path()));
    if (saved_) utils::env::set("ZQ_DATA_DIR", *saved_);
    else utils::env::unset("ZQ_DATA_DIR");
  }
  // The temporary stream closes at the end of the statement, so the whole script is on disk before
  // the caller goes on to start a host.
  void script(const Json& j) { std::ofstream(dir_.path() / "fake-skill-host.json") << j.dump(); }
  // Created on first use, after SetUp has set the environment. A test that needs other timing
  // fills manager_ itself beforehand, as the back-off test does, and this then returns that one.
  SkillHostManager& manager() {
    if (!manager_)
      manager_ = std::make_unique<SkillHostManager>(test::fake_skill_host_entry(), test::test_runtime().executor(),
                                                    SkillHostTiming{.divisor = 5});
    return *manager_;
  }
  std::expected<void, SkillError> start() { return test::on_test_runtime(manager().start()); }

  test::TempDir dir_;
  std::optional<std::string> saved_;
  std::unique_ptr<SkillHostManager> manager_;
};

TEST_F(SkillHostManagerTest, AHostThatNeverAnswersPingFailsTheStartAndIsKilled) {
  script({{"ping", "never"}});
  auto started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "JSON-RPC timeout after 5000ms");
  // A failed start must not publish its client, or later calls would go to a host that has been
  // killed.
  EXPECT_EQ(manager().rpc_client(), nullptr);
  // Polls for at most 100 x 20 ms = 2 s, since a killed process can take a moment to disappear.
  for (int i = 0; i < 100 && test::fake_skill_host_alive(dir_.path()); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(test::fake_skill_host_alive(dir_.path()));
}

TEST_F(SkillHostManagerTest, AHostThatExitsAtOnceFailsTheStart) {
  // The child quits by itself here, so the start must fail on the lost connection and not by
  // waiting out the ping.
  script({{"exit", true}});
  auto started = start();
  ASSERT_FALSE(started);
  // Its output ended, or it was gone before the ping was written.
  EXPECT_TRUE(started.error().kind == SkillError::Kind::ProcessExited || started.error().kind == SkillError::Kind::Io)
      << started.error().message();
}

TEST_F(SkillHostManagerTest, StandardErrorIsRelayedWithTheEntryAtItsLevel) {
  // Made before the start, so that no line relayed while the host boots is missed.
  test::LogCapture logs;
  script({{"stderr", {"[MCP] ready", "[fatal] broken <ff>", "untagged"}}});
  ASSERT_TRUE(start());
  const auto entry = test::fake_skill_host_entry().string();
  // The relay runs beside start(), so lines may reach the log after it has returned. Waiting for
  // the last scripted line is enough, as the earlier ones are relayed before it.
  for (int i = 0; i < 100 && logs.count("untagged") == 0; ++i) std::this_thread::sleep_for(20ms);
  const auto lines = logs.lines();
  // Gives the level of the first captured line holding the text, or "off" when there is none; no
  // expectation below uses "off", so a missing line fails just as a wrong level does.
  const auto level_of = [&](std::string_view part) {
    for (const auto& l : lines)
      if (l.message.find(part) != std::string::npos) return l.level;
    return spdlog::level::off;
  };
  EXPECT_EQ(level_of("[MCP] ready (entry: " + entry + ")"), spdlog::level::info);
  // The script's <ff> arrives in the log as U+FFFD (bytes EF BF BD), the replacement character, so
  // the logged text stays valid UTF-8.
  EXPECT_EQ(level_of("[fatal] broken \xEF\xBF\xBD (entry: " + entry + ")"), spdlog::level::err);
  EXPECT_EQ(level_of("untagged (entry: " + entry + ")"), spdlog::level::warn);
  EXPECT_EQ(logs.count("skill-host responded to ping: "), 1);
}

TEST_F(SkillHostManagerTest, LoadingSendsTheKnownMembersAndKeepsAReadableRegistry) {
  // Spelled in camelCase as the host sends it; the checks below read the same values from has_ui
  // and tool_names.
  const Json registry = {{"plugins", {{{"id", "a"}, {"name", "A"}, {"enabled", true}, {"status", "loaded"},
                                       {"hasUI", true}, {"toolNames", {"t"}}}}},
                         {"diagnostics", Json::array()}};
  script({{"answers", {{"plugins.load", registry}}}});
  ASSERT_TRUE(start());
  auto loaded = test::on_test_runtime(manager().load_plugins(std::nullopt, {}, utils::json::Value(Json::object())));
  EXPECT_TRUE(loaded) << loaded.error().message();
  ASSERT_EQ(manager().registry().plugins.size(), 1u);
  EXPECT_TRUE(manager().registry().plugins[0].has_ui);
  EXPECT_EQ(utils::json::to_json(manager().registry().plugins[0].tool_names), R"(["t"])");

  (void)test::on_test_runtime(manager().load_plugins(
      "/work", {utils::json::Value(Json{{"id", "m"}})}, utils::json::Value(Json{{"plugins", Json::object()}})));
  const auto requests = test::fake_skill_host_requests(dir_.path());
  // Three requests: the ping that start() sends, then the two loads. The ids count up from 1
  // across all of them.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], R"({"jsonrpc":"2.0","method":"ping","params":{},"id":1})");
  // An unknown workspace directory and an empty server list are left out of the params, not sent
  // as null or [].
  EXPECT_EQ(requests[1], R"({"jsonrpc":"2.0","method":"plugins.load","params":{"config":{}},"id":2})");
  EXPECT_EQ(requests[2], R"({"jsonrpc":"2.0","method":"plugins.load","params":{"config":{"plugins":{}},)"
                         R"("workspaceDir":"/work","mcpServers":[{"id":"m"}]},"id":3})");
}

TEST_F(SkillHostManagerTest, TheHostsOwnRequestsAreAnswered) {
  // Two requests with an id and one notification without. The manager serves no methods to the
  // host, so even "ping" is answered with -32601.
  script({{"asks",
           {{{"id", 900}, {"method", "ping"}},
            {{"id", 901}, {"method", "files.read"}, {"params", {{"path", "/x"}}}},
            {{"method", "log.note"}}}}});
  ASSERT_TRUE(start());
  // Sorted: answers come back in any order.
  const std::vector<std::string> answers = {R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":900})",
                                            R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":901})"};
  // Lives outside the lambda so that the comparison after the wait sees what the last poll read.
  std::vector<std::string> seen;
  EXPECT_TRUE(test::eventually(
      [&] {
        const auto requests = test::fake_skill_host_requests(dir_.path());
        // Skips the first recorded line, the manager's own ping. The min keeps the iterator in
        // range while nothing has been recorded yet.
        seen.assign(requests.begin() + std::min<std::size_t>(requests.size(), 1), requests.end());
        std::sort(seen.begin(), seen.end());
        // Uses >= so that a surplus answer also ends the wait; the equality check below then
        // reports it.
        return seen.size() >= answers.size();
      },
      5s));
  EXPECT_EQ(seen, answers) << "the notification gets no answer";
}

TEST_F(SkillHostManagerTest, AResultThatIsNoRegistryLeavesTheCachedOneAlone) {
  // The answer lacks "diagnostics", which the registry reader requires, so the call succeeds on
  // the wire but its result cannot be read.
  script({{"answers", {{"plugins.load", {{"plugins", Json::array()}}}}}});
  ASSERT_TRUE(start());
  // Seeds the cache with a recognisable record, so that an overwrite or a clearing by the failed
  // load would show.
  manager().replace_registry({.plugins = {{.id = "kept", .name = "K", .status = "loaded"}}, .diagnostics = {}});
  auto loaded = test::on_test_runtime(manager().load_plugins(std::nullopt, {}, utils::json::Value(Json::object())));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, SkillError::Kind::Serialization);
  EXPECT_EQ(manager().registry().plugins.at(0).id, "kept");
  // An unreadable result is no reason to drop the connection: the same host still answers the next
  // call, echoing its params.
  auto hook = test::on_test_runtime(
      manager().emit_hook("task_created", utils::json::Value(Json{{"taskId", "t"}}), utils::json::Value(Json{})));
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook->get()["echo"]["hookName"], "task_created");
}

// The pids the fake host's starts wrote, in order.
std::vector<pid_t> skill_host_pids(const std::filesystem::path& dir) {
  std::vector<pid_t> out;
  std::ifstream in(dir / "fake-skill-host.pids");
  // Reading stops at the first failed extraction, so a file that does not exist gives an empty
  // list. With one pid per start, the size of the list is the number of starts.
  for (pid_t pid = 0; in >> pid;) out.push_back(pid);
  return out;
}

// Kills the host as a crash would and waits until it can be reaped (all its
// threads gone), leaving the reaping to the manager.
void skill_host_crash(pid_t pid) {
  // ASSERT and FAIL return from this helper only, not from the calling test, and they require it
  // to return void.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  for (int i = 0; i < 1000; ++i) {
    siginfo_t info{};
    // WNOWAIT leaves the zombie in place for the manager to reap. With WNOHANG, waitid also
    // returns 0 when nothing has exited yet, which is why info is zeroed on each pass and si_pid
    // compared. The loop gives up after 1000 x 10 ms = 10 s.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  FAIL() << "the host did not die";
}

// A host that dies is reaped (no zombie left) and started again by the next
// call, which it answers; the restart is logged and its hook runs. While a
// restart fails, calls in its back-off start nothing.
TEST_F(SkillHostManagerTest, AHostThatDiesIsStartedAgainByTheNextCallWithABackOff) {
  // Whole back-offs (1 s after the first restart, 2 s after a failed one).
  manager_ = std::make_unique<SkillHostManager>(test::fake_skill_host_entry(), test::test_runtime().executor());
  ASSERT_TRUE(start());
  // Atomic because the hook runs on the runtime's threads while the test thread reads the count.
  std::atomic<int> restored{0};
  manager().on_restart([&restored](std::shared_ptr<JsonRpcClient>) -> boost::asio::awaitable<void> {
    ++restored;
    co_return;
  });
  const pid_t first = skill_host_pids(dir_.path()).at(0);
  skill_host_crash(first);
  // Captured from after the crash, so the counts below cover the restarts and not the first start.
  test::LogCapture log;
  const auto emit = [&] {
    return test::on_test_runtime(
        manager().emit_hook("task_created", utils::json::Value(Json{{"taskId", "t"}}), utils::json::Value(Json{})));
  };
  // This one call reaps the dead host, starts a new one, runs the hook and is then answered. No
  // earlier restart has set a back-off, so it need not wait.
  auto answered = emit();
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(answered->get()["echo"]["hookName"], "task_created");
  // A zombie keeps its /proc entry until it is waited for, so the missing entry proves the reaping
  // and not just the death.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first))) << "the dead host was reaped";
  EXPECT_EQ(skill_host_pids(dir_.path()).size(), 2u);
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(log.count("skill-host exited (signal 9), reaped"), 1) << log.text();
  EXPECT_EQ(log.count("skill-host restarted"), 1) << log.text();

  // Now it dies again, once its back-off has passed, and cannot start: one
  // attempt, then nothing until the next back-off has passed.
  std::this_thread::sleep_for(1100ms);
  // Written before the crash, so that the next start already finds it.
  script({{"exit", true}});
  skill_host_crash(skill_host_pids(dir_.path()).at(1));
  // Makes the third start, which fails; the call right after it falls into the new back-off of 2 s
  // and must return without starting anything.
  EXPECT_EQ(emit().error().kind, SkillError::Kind::NotStarted);
  EXPECT_EQ(emit().error().kind, SkillError::Kind::NotStarted);
  // The three pids are the first start, the successful restart and the failed attempt.
  EXPECT_EQ(skill_host_pids(dir_.path()).size(), 3u) << "one start within the back-off";
  EXPECT_EQ(log.count("skill-host restart failed: "), 1) << log.text();
  EXPECT_EQ(manager().rpc_client(), nullptr);
}

// A record must have its required members, and each member may come in one spelling only:
// "toolNames" together with "tool_names" is refused, as is a null list. What is read is then
// written out and parsed again to check the names used for output.
TEST(SkillPluginRegistryTest, ReadsBothSpellingsAndWritesSnakeCase) {
  struct Case {
    std::string input;
    bool reads;
  } cases[] = {
      {R"({"plugins":[],"diagnostics":[]})", true},
      {R"({"plugins":[]})", false},
      {R"({"plugins":[{"id":"a","name":"A","enabled":true}],"diagnostics":[]})", false},
      {R"({"plugins":[{"id":"a","name":"A","enabled":true,"status":"s","tool_names":null}],"diagnostics":[]})", false},
      {R"({"plugins":[{"id":"a","name":"A","enabled":true,"status":"s","toolNames":["x"],"tool_names":["y"]}],)"
       R"("diagnostics":[]})",
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CachedPluginRegistry::read(utils::json::Value(Json::parse(c.input))).has_value(), c.reads) << c.input;

  auto read = CachedPluginRegistry::read(utils::json::Value(Json::parse(
      R"({"plugins":[{"id":"a","name":"A","enabled":true,"status":"loaded","toolNames":["x"],"hasUI":true,)"
      R"("origin":null,"version":null,"enableRequirements":[{"type":"account"}]},)"
      R"({"id":"b","name":"B","enabled":false,"status":"loaded","tool_names":["y"],"has_ui":true,"origin":"bundled"}],)"
      R"("diagnostics":[{"level":"warn","pluginId":"a","message":"m"}]})")));
  ASSERT_TRUE(read);
  const auto written = Json::parse(utils::json::to_json(*read));
  EXPECT_EQ(written["plugins"][0]["tool_names"], Json::array({"x"}));
  EXPECT_EQ(written["plugins"][1]["tool_names"], Json::array({"y"}));
  EXPECT_EQ(written["plugins"][0]["has_ui"], true);
  // Null is treated per member: a null "origin" is written back as null, while a null "version" is
  // left out.
  EXPECT_TRUE(written["plugins"][0].contains("origin") && written["plugins"][0]["origin"].is_null());
  EXPECT_FALSE(written["plugins"][0].contains("version"));
  EXPECT_EQ(written["plugins"][0]["enable_requirements"][0]["type"], "account");
  EXPECT_EQ(written["plugins"][1]["origin"], "bundled");
  // Compares the whole text, which works because ordered_json keeps the order of the members;
  // "pluginId" from the input does not appear in it.
  EXPECT_EQ(written["diagnostics"][0].dump(), R"({"level":"warn","message":"m"})");
}

}  // namespace
}  // namespace zq::services::skills
