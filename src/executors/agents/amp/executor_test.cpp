/*
 * Checks how an `Amp` configuration turns into child processes and how their output is read back.
 * The tests start a fake agent that plays a list of JSON actions, and a capture action makes it
 * write its arguments, directory, standard input and environment to a file the test then compares.
 * A plain run starts one process; a follow-up first starts a fork to learn a new thread id and
 * then a second process that continues it. The last test sends the fake's output through the
 * message store and the log normalizer.
 */
#include "executors/agents/amp/config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include "executors/coding_agent.h"
#include "executors/logs/patch.h"
#include "executors/sdd/prompt.h"
#include "tests/support/child_stdout_log.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"

namespace zq::executors::agents::amp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parsing throws when the file is missing or cut short, so a capture that was never written fails
// the test. Call it only once the process that writes the capture has ended.
json read_amp_capture(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

// GoogleTest builds a new fixture for every test, so scenario and capture files are not shared
// between tests. They lie beside the run directory, not in it.
class AmpExecutor : public ::testing::Test {
 protected:
  AmpExecutor() { fs::create_directories(run_dir_); }

  // Built anew on each call, so a variable one test inserts does not reach another environment.
  ExecutionEnv run_env() const { return ExecutionEnv(RepoContext{run_dir_, {}}, false, "", "English"); }
  // Text of an action that records the call to `file`. With `on` set to "fork" it belongs to the
  // fork call; without it, it belongs to the run itself, which is why a missing continue.json
  // proves that no run followed a fork.
  std::string capture(const std::string& file, const char* on = nullptr) const {
    json action{{"action", "capture"}, {"path", (dir_ / file).string()}, {"env", {"ZQ_T_PROFILE", "ZQ_T_RUN"}}};
    if (on) action["on"] = on;
    return action.dump();
  }
  // A configuration that starts the fake on `actions`.
  Amp amp_with(const std::vector<std::string>& actions) const {
    Amp config;
    config.cmd.base_command_override = test::fake_agent_command(dir_ / "scenario.jsonl", actions);
    // One variable comes from the configuration and ZQ_T_RUN from the run's environment, so a
    // capture tells the two sources apart.
    config.cmd.env = std::map<std::string, std::string>{{"ZQ_T_PROFILE", "profile"}};
    return config;
  }
  // The override replaces only the base command, so the expected list is the fake's path,
  // `--scenario`, the scenario file and then the flags in `tail`.
  std::vector<std::string> fake_argv(std::vector<std::string> tail) const {
    std::vector<std::string> argv{test::fake_agent_path().string(), "--scenario", (dir_ / "scenario.jsonl").string()};
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
  }

  test::TempDir dir_;
  // Must stay declared after `dir_`, because its initializer reads it and members are initialized
  // in declaration order.
  fs::path run_dir_ = dir_ / "worktree";
};

TEST_F(AmpExecutor, CommandIsThePinnedPackageWithItsFlags) {
  Amp config;
  auto parts = config.build_command_builder()->build();
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->program, "npx");
  // The package version is compared literally here and again below, so moving the pin means
  // changing both lists.
  EXPECT_EQ(parts->args, (std::vector<std::string>{"-y", "@sourcegraph/amp@0.0.1790142911-g7618fb", "--execute",
                                                   "--stream-json"}));
  config.dangerously_allow_all = true;
  // One string holding two words: it has to arrive as the two arguments `--log-level` and `debug`,
  // after the built-in flags and before the arguments given to `build`.
  config.cmd.additional_params = std::vector<std::string>{"--log-level debug"};
  parts = config.build_command_builder()->build({"threads", "fork", "T-1"});
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->args, (std::vector<std::string>{"-y", "@sourcegraph/amp@0.0.1790142911-g7618fb", "--execute",
                                                   "--stream-json", "--dangerously-allow-all", "--log-level", "debug",
                                                   "threads", "fork", "T-1"}));
}

TEST_F(AmpExecutor, ARunGetsItsArgumentsAndThePromptOnceOnItsStandardInput) {
  struct PromptCase {
    std::optional<bool> allow_all;
    std::optional<bool> sdd;
    std::vector<std::string> flags;
    std::string stdin_text;
  };
  // The appended text brings its own newline, so "Fix it." and "\nAlways test." join without a
  // separator. With `sdd` on, the system prompt goes in front, set off by a blank line.
  const PromptCase cases[] = {
      {std::nullopt, std::nullopt, {"--execute", "--stream-json"}, "Fix it.\nAlways test."},
      {true, true, {"--execute", "--stream-json", "--dangerously-allow-all"},
       sdd::build_sdd_system_prompt() + "\n\nFix it.\nAlways test."},
  };
  for (const auto& c : cases) {
    auto config = amp_with({capture("run.json"), R"({"action":"print","text":"{\"type\":\"system\"}"})"});
    config.append_prompt.text = "\nAlways test.";
    config.dangerously_allow_all = c.allow_all;
    config.sdd = c.sdd;
    auto env = run_env();
    env.insert("ZQ_T_RUN", "run");
    auto spawned = utils::block_on(config.spawn(run_dir_, "Fix it.", env));
    ASSERT_TRUE(spawned) << spawned.error().to_string();
    EXPECT_FALSE(spawned->exit_signal);
    EXPECT_FALSE(spawned->cancel);
    // Reading to the end before waiting keeps the child from blocking on a full pipe, and the wait
    // makes sure the capture is complete before it is parsed.
    EXPECT_EQ(test::read_to_end(spawned->child.stdout_fd()), "{\"type\":\"system\"}\n");
    EXPECT_TRUE(spawned->child.wait().success());
    const auto got = read_amp_capture(dir_ / "run.json");
    EXPECT_EQ(got["argv"], json(fake_argv(c.flags)));
    EXPECT_EQ(got["cwd"], run_dir_.string());
    EXPECT_EQ(got["stdin"], c.stdin_text);
    EXPECT_EQ(got["env"], json({{"ZQ_T_PROFILE", "profile"}, {"ZQ_T_RUN", "run"}}));
  }
}

TEST_F(AmpExecutor, AFollowUpContinuesTheForkedThread) {
  // The fork prints an empty line, then the id padded with spaces and a carriage return, then more
  // text. Only the trimmed `T-forked-2` may reach the second command.
  auto config = amp_with({capture("fork.json", "fork"), R"({"action":"print","text":"","on":"fork"})",
                          R"({"action":"print","text":"  T-forked-2 \r","on":"fork"})",
                          R"({"action":"print","text":"more","on":"fork"})", capture("continue.json")});
  auto env = run_env();
  env.insert("ZQ_T_RUN", "run");
  // The reset argument must leave no trace: neither captured command line contains it.
  auto spawned = utils::block_on(config.spawn_follow_up(run_dir_, "Go on.", "T-1", "reset-ignored", env));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  EXPECT_TRUE(spawned->child.wait().success());

  const auto fork = read_amp_capture(dir_ / "fork.json");
  EXPECT_EQ(fork["argv"], json(fake_argv({"--execute", "--stream-json", "threads", "fork", "T-1"})));
  // Null means the variable was not set: the fork sees neither the configured variable nor the
  // run's, while the continued run sees both. The prompt likewise goes only to the second process.
  EXPECT_EQ(fork["env"], json({{"ZQ_T_PROFILE", nullptr}, {"ZQ_T_RUN", nullptr}}));
  EXPECT_EQ(fork["stdin"], "");
  const auto continued = read_amp_capture(dir_ / "continue.json");
  EXPECT_EQ(continued["argv"], json(fake_argv({"--execute", "--stream-json", "threads", "continue", "T-forked-2"})));
  EXPECT_EQ(continued["env"], json({{"ZQ_T_PROFILE", "profile"}, {"ZQ_T_RUN", "run"}}));
  EXPECT_EQ(continued["stdin"], "Go on.");
}

TEST_F(AmpExecutor, AForkThatGivesNoThreadIdStartsNothing) {
  // In order: no output, an error on stderr, an error on stdout that mentions an id, two ids on
  // one line, and a proper id from a fork that exits with 2. The last shows that the exit code
  // counts as well as the text.
  const std::vector<std::vector<std::string>> forks = {
      {},
      {R"({"action":"print","stream":"stderr","text":"thread not found","on":"fork"})",
       R"({"action":"exit","code":1,"on":"fork"})"},
      {R"({"action":"print","text":"Error: thread T-1 not found","on":"fork"})",
       R"({"action":"exit","code":1,"on":"fork"})"},
      {R"({"action":"print","text":"T-2 T-3","on":"fork"})"},
      {R"({"action":"print","text":"T-2","on":"fork"})", R"({"action":"exit","code":2,"on":"fork"})"},
  };
  for (auto actions : forks) {
    actions.push_back(capture("continue.json"));
    // Clears what an earlier case might have left, so the check below speaks for this case alone.
    // Removing an absent file is no error.
    fs::remove(dir_ / "continue.json");
    auto spawned = utils::block_on(amp_with(actions).spawn_follow_up(run_dir_, "p", "T-1", std::nullopt, run_env()));
    // `front` is valid even for the empty first case, since the capture was appended above.
    ASSERT_FALSE(spawned) << actions.front();
    EXPECT_EQ(spawned.error().to_string(), "I/O error: AMP threads fork did not return a thread id");
    EXPECT_FALSE(fs::exists(dir_ / "continue.json"));
  }
}

// A fork that hangs is killed, its whole group with it, at the limit, and
// the follow-up fails saying so rather than holding a thread for ever. The
// group's kill is only shown once the fake started its grandchild before the
// limit; on a loaded machine it may not have, so the fork runs again with a
// longer limit.
TEST_F(AmpExecutor, AHungForkIsKilledAtItsLimitAndStartsNothing) {
  // The limit is set by a free function and not by the configuration, so the old value is kept and
  // put back after the loop.
  const auto before = thread_fork_limit();
  const auto pid_file = dir_ / "grandchild.pid";
  // The order matters: the grandchild must be started and its pid written before the fake hangs.
  const auto config = amp_with({json{{"action", "grandchild"}, {"pid_file", pid_file.string()}, {"on", "fork"}}.dump(),
                                R"({"action":"hang","on":"fork"})", capture("continue.json")});
  pid_t grandchild = 0;
  for (const auto limit : {std::chrono::milliseconds(300), std::chrono::milliseconds(3000),
                           std::chrono::milliseconds(15000)}) {
    set_thread_fork_limit(limit);
    auto spawned = utils::block_on(config.spawn_follow_up(run_dir_, "p", "T-1", std::nullopt, run_env()));
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().to_string(),
              "I/O error: AMP threads fork did not finish within " + std::to_string(limit.count()) + " ms");
    EXPECT_FALSE(fs::exists(dir_ / "continue.json"));
    // A missing or empty file leaves the value at 0, which sends the loop on from 300 to 3000 and
    // then 15000 ms.
    std::ifstream(pid_file) >> grandchild;
    if (grandchild > 0) break;
  }
  set_thread_fork_limit(before);
  ASSERT_GT(grandchild, 0) << "the fake never started its grandchild";
  EXPECT_TRUE(test::process_ended(grandchild)) << "the fork's group outlived its limit";
}

TEST_F(AmpExecutor, ARunStartedThroughTheAgentIsNormalizedInAmpsDialect) {
  // Two messages carry session T-9 and the third carries none. The first also holds a reminder tag
  // that must not show in the entry.
  const CodingAgent agent(amp_with({
      R"({"action":"print","text":"{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"Hi <system-reminder>x</system-reminder>\"}]},\"session_id\":\"T-9\"}"})",
      R"({"action":"print","text":"{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"Hello.\"}]},\"session_id\":\"T-9\"}"})",
      R"({"action":"print","text":"{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"Again\"}]}}"})",
  }));
  auto spawned = utils::block_on(agent.spawn(run_dir_, "Hi", run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();

  utils::Runtime runtime(2);
  auto store = utils::MsgStore::create();
  agent.normalize_logs(store, run_dir_, runtime.executor());
  utils::MsgStore::spawn_forwarder(store, test::child_stdout_log(spawned->child.stdout_fd()),
                                   runtime.executor());
  std::vector<std::string> shown;
  // The store fills on other threads, so the history is polled, for about ten seconds at most, and
  // the list is rebuilt from the start on each pass.
  for (int tries = 0; tries < 1000 && shown.size() < 6; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown.clear();
    for (const auto& msg : store->get_history()) {
      if (const auto* id = msg.as<utils::LogMsg::SessionId>()) shown.push_back("session " + id->id);
      const auto* patch = msg.as<utils::LogMsg::JsonPatch>();
      if (!patch) continue;
      const auto& op = patch->operations->at(0);
      const auto entry = logs::extract_normalized_entry_from_patch(*patch);
      shown.push_back(op["op"].get<std::string>() + " " + op["path"].get<std::string>() +
                      (entry ? " " + entry->second.content : ""));
    }
  }
  // The session shows once although two messages name it. The second user message clears the old
  // entries first: removing index 0 moves "Hello." down to 0, so the same path is removed twice
  // before "Again" is added there.
  EXPECT_EQ(shown, (std::vector<std::string>{"session T-9", "add /entries/0 Hi", "add /entries/1 Hello.",
                                             "remove /entries/0", "remove /entries/0", "add /entries/0 Again"}));
  EXPECT_TRUE(spawned->child.wait().success());
}

}  // namespace
}  // namespace zq::executors::agents::amp
