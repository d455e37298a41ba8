/*
 * Checks the Cursor agent's command line and then whole runs against a fake program. The fixture
 * swaps the base command for the fake, whose first scripted action writes what it received to
 * capture.json. A test spawns the agent, waits for the child to end and only then reads that file.
 * The later tests also follow the child's output through the normalizer and check the error for a
 * program that cannot be found.
 */
#include "executors/agents/cursor_agent/config.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "executors/coding_agent.h"
#include "executors/logs/test_entries.h"
#include "executors/sdd/prompt.h"
#include "tests/support/agent_home.h"
#include "tests/support/child_stdout_log.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/temp_dir.h"
#include "tests/support/transcript.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"

namespace zq::executors::agents::cursor_agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Absent, null and false `force` all give `--trust`; only true gives `--force`. An empty model is
// still passed as an argument of its own, and the additional parameters come last, after the
// model.
TEST(CursorAgentCommand, FlagsModelAndOverrides) {
  struct CommandCase {
    const char* variant;  // the CURSOR_AGENT payload of a profile
    std::vector<std::string> args;
  };
  const CommandCase cases[] = {
      {R"({})", {"-p", "--output-format=stream-json", "--trust"}},
      {R"({"force":null,"model":null})", {"-p", "--output-format=stream-json", "--trust"}},
      {R"({"force":false})", {"-p", "--output-format=stream-json", "--trust"}},
      {R"({"force":true,"model":""})", {"-p", "--output-format=stream-json", "--force", "--model", ""}},
      {R"({"force":true,"model":"auto","additional_params":["--x", "y"]})",
       {"-p", "--output-format=stream-json", "--force", "--model", "auto", "--x", "y"}},
  };
  for (const auto& c : cases) {
    auto config = utils::json::from_json<CursorAgent>(c.variant);
    ASSERT_TRUE(config) << c.variant;
    auto parts = config->build_command_builder()->build();
    ASSERT_TRUE(parts) << c.variant;
    EXPECT_EQ(parts->program, "cursor-agent") << c.variant;
    EXPECT_EQ(parts->args, c.args) << c.variant;
  }
}

class CursorAgentRun : public ::testing::Test {
 protected:
  // The directory must exist before a spawn, since the child is started in it.
  CursorAgentRun() { fs::create_directories(run_dir_); }

  // ZQ_T_RUN is set only by the run, while ZQ_T_BOTH can be set again by a profile, which shows
  // whose value the child sees.
  ExecutionEnv run_env() const {
    ExecutionEnv env(RepoContext{run_dir_, {}}, false, "", "English");
    env.insert("ZQ_T_RUN", "run");
    env.insert("ZQ_T_BOTH", "run");
    return env;
  }
  // A profile variant that starts the fake with a capture and `more`.
  CodingAgent agent_with(json variant, const std::vector<std::string>& more = {}) const {
    // The capture comes before the actions in `more`, and only the variables listed here are
    // recorded. All runs of a test write to the same path, so a capture has to be read before the
    // next run replaces it.
    std::vector<std::string> actions{
        json{{"action", "capture"},
             {"path", (dir_ / "capture.json").string()},
             {"env", {"ZQ_T_RUN", "ZQ_T_BOTH", "NPM_CONFIG_LOGLEVEL"}}}
            .dump()};
    actions.insert(actions.end(), more.begin(), more.end());
    // The added `--first` shows that arguments within the override stay ahead of the ones the
    // agent builds.
    variant["base_command_override"] = test::fake_agent_command(dir_ / "scenario.jsonl", actions) + " --first";
    auto agent = utils::json::from_json<CodingAgent>(json{{"CURSOR_AGENT", variant}}.dump());
    EXPECT_TRUE(agent) << agent.error().to_string();
    return *agent;
  }
  // Call this only after waiting for the child; before that the file may be absent or half
  // written.
  json captured() const { return json::parse(std::ifstream(dir_ / "capture.json")); }
  // The part of the command line that the runs share, from the fake's path to the output format;
  // `tail` is what a test expects after it.
  std::vector<std::string> fake_argv(std::vector<std::string> tail) const {
    std::vector<std::string> argv{test::fake_agent_path().string(), "--scenario", (dir_ / "scenario.jsonl").string(),
                                  "--first", "-p", "--output-format=stream-json"};
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
  }

  test::AgentHome home_;
  test::TempDir dir_;
  // Initialized from dir_, so it has to stay declared after it.
  fs::path run_dir_ = dir_ / "worktree";
};

TEST_F(CursorAgentRun, AFirstRunGetsTheComposedPromptAndTheEnvironment) {
  // The appended prompt starts with a space because it is joined as it is: "Fix it." becomes "Fix
  // it. Then test.". The profile sets ZQ_T_BOTH too, and its value must win over the run's.
  const auto agent = agent_with({{"force", true}, {"append_prompt", " Then test."}, {"env", {{"ZQ_T_BOTH", "profile"}}}});
  auto spawned = utils::block_on(agent.spawn(run_dir_, "Fix it.", run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  EXPECT_FALSE(spawned->exit_signal);
  EXPECT_FALSE(spawned->cancel);
  EXPECT_TRUE(spawned->child.wait().success());
  const auto got = captured();
  EXPECT_EQ(got["argv"], json(fake_argv({"--force"})));
  EXPECT_EQ(got["cwd"], run_dir_.string());
  EXPECT_EQ(got["stdin"], "Fix it. Then test.");
  EXPECT_EQ(got["env"], json({{"ZQ_T_RUN", "run"}, {"ZQ_T_BOTH", "profile"}, {"NPM_CONFIG_LOGLEVEL", "error"}}));

  // The run's variables come after the log level, the profile's after both.
  auto env = run_env();
  env.insert("NPM_CONFIG_LOGLEVEL", "warn");
  spawned = utils::block_on(agent_with({{"sdd", true}}).spawn(run_dir_, "Fix it.", env));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  EXPECT_TRUE(spawned->child.wait().success());
  EXPECT_EQ(captured()["env"]["NPM_CONFIG_LOGLEVEL"], "warn");
  // The SDD text goes in front of the user's prompt, with a blank line between them.
  EXPECT_EQ(captured()["stdin"], sdd::build_sdd_system_prompt() + "\n\nFix it.");
}

TEST_F(CursorAgentRun, AFollowUpResumesTheSessionAfterEveryOtherArgument) {
  const auto agent = agent_with({{"model", "auto"}, {"additional_params", {"--extra"}}});
  // Runs once without and once with the optional value, and expects the same arguments both times.
  for (const auto& reset : {std::optional<std::string>(), std::optional<std::string>("m-2")}) {
    auto spawned = utils::block_on(agent.spawn_follow_up(run_dir_, "Go on.", "chat-1", reset, run_env()));
    ASSERT_TRUE(spawned) << spawned.error().to_string();
    EXPECT_TRUE(spawned->child.wait().success());
    EXPECT_EQ(captured()["argv"], json(fake_argv({"--trust", "--model", "auto", "--extra", "--resume", "chat-1"})));
    EXPECT_EQ(captured()["stdin"], "Go on.");
  }
}

TEST_F(CursorAgentRun, APromptLargerThanAPipeIsWrittenWholeBeforeTheSpawnReturns) {
  // The fake prints before reading anything else: the agent reads all of its input first.
  const auto agent = agent_with({}, {R"({"action":"print","text":"{\"type\":\"system\"}"})"});
  // 1 << 20 is 1,048,576 bytes, well above the 65,536 that a Linux pipe holds by default, so a
  // single write cannot hand it all over before the child starts reading.
  const std::string prompt(1 << 20, 'p');
  auto spawned = utils::block_on(agent.spawn(run_dir_, prompt, run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  // The output is read to its end before the wait, so the child cannot block on a full pipe while
  // the test waits for it.
  EXPECT_EQ(test::read_to_end(spawned->child.stdout_fd()), "{\"type\":\"system\"}\n");
  EXPECT_TRUE(spawned->child.wait().success());
  EXPECT_EQ(captured()["stdin"].get<std::string>().size(), prompt.size());
}

// Runs a whole conversation through the agent's own normalize_logs. The system line's `sys-1` is
// not reported, the user line's `chat-7` is, and `chat-8` on the result line comes too late to
// count.
TEST_F(CursorAgentRun, ARunStartedThroughTheAgentIsNormalizedAsTheCursorAgents) {
  // The line is dumped once to become the text to print and once more as part of the action, so
  // the fake prints one line of plain JSON.
  const auto prints = [](const json& line) { return json{{"action", "print"}, {"text", line.dump()}}.dump(); };
  const auto says = [](const char* type, const char* text) {
    return json{{"type", type}, {"message", {{"role", type}, {"content", {{{"type", "text"}, {"text", text}}}}}}};
  };
  const auto shell = [](const char* subtype, json body) {
    return json{{"type", "tool_call"}, {"subtype", subtype}, {"call_id", "c1"}, {"tool_call", {{"shellToolCall", body}}}};
  };
  auto user = says("user", "Hi");
  user["session_id"] = "chat-7";
  const auto agent = agent_with(
      {}, {prints({{"type", "system"}, {"subtype", "init"}, {"session_id", "sys-1"}, {"model", "gpt-5"}}),
           prints(user), prints(says("assistant", "Hel")), prints(says("assistant", "lo.")),
           prints(shell("started", {{"args", {{"command", "ls"}}}})),
           prints(shell("completed", {{"args", {{"command", "ls"}}},
                                      {"result", {{"success", {{"stdout", "a\n"}, {"stderr", ""}, {"exitCode", 0}}}}}})),
           prints({{"type", "result"}, {"subtype", "success"}, {"session_id", "chat-8"}})});
  auto spawned = utils::block_on(agent.spawn(run_dir_, "Hi", run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  const auto store = test::normalized_stdout(spawned->child.stdout_fd(), [&](const auto& s, const auto& ex) {
    agent.normalize_logs(s, run_dir_, ex);
  });
  EXPECT_TRUE(spawned->child.wait().success());
  const auto pushed = test::pushed_by_normalizer(*store);
  // The first and last positions are equal when the id was pushed once, but also when it was never
  // pushed; the next check rules that out.
  EXPECT_EQ(pushed.find("session_id "), pushed.rfind("session_id "));
  EXPECT_NE(pushed.find("session_id chat-7\n"), std::string::npos);
  // Eight printed lines would be too many entries: "Hel" and "lo." grow one entry, the completed
  // call replaces the started one at index 2, and the user and result lines add none.
  EXPECT_EQ(logs::test::entries_of(*store),
            (std::map<std::uint64_t, std::string>{
                {0, R"({"type":"system_message"} System initialized with model: gpt-5)"},
                {1, R"({"type":"assistant_message"} Hello.)"},
                {2, R"({"type":"tool_use","tool_name":"shell","action_type":{"action":"command_run","command":"ls",)"
                    R"("result":{"exit_status":{"type":"exit_code","code":0},"output":"a\n"},"category":"read"},)"
                    R"("status":{"status":"success"}} ls)"}}));
}

// The first spawn uses a default configuration without the fake, so it relies on cursor-agent not
// being found in PATH. In the second, the message names the overriding program without its flag.
TEST_F(CursorAgentRun, AMissingProgramIsNamed) {
  auto spawned = utils::block_on(CodingAgent(CursorAgent{}).spawn(run_dir_, "p", run_env()));
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().to_string(), "Executable `cursor-agent` not found in PATH");
  CursorAgent config;
  config.cmd.base_command_override = "no-such-cursor --flag";
  spawned = utils::block_on(config.spawn_follow_up(run_dir_, "p", "s", std::nullopt, run_env()));
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().to_string(), "Executable `no-such-cursor` not found in PATH");
}

}  // namespace
}  // namespace zq::executors::agents::cursor_agent
