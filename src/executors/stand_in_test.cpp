/*
 * Runs the executor against a scripted fake agent and checks what reached the child: arguments,
 * directory, environment and input. Each scenario is a list of JSON actions the agent plays in
 * order, and its "capture" action writes what the agent saw to a file that the test reads after
 * the child has exited. Other tests follow the child's output into conversation entries, compare
 * the error texts of commands that cannot start, and stop a whole process group.
 */
#include "executors/stand_in.h"

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "executors/logs/stderr_processor.h"
#include "executors/logs/patch.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"
#include "utils/msg_store.h"
#include "utils/runtime.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;
using Vars = std::map<std::string, std::string>;

// A capture that was not written gives an empty stream, on which the parser throws, so the test
// fails here rather than on a comparison.
json read_json(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

class StandIn : public ::testing::Test {
 protected:
  // Runs after both members are initialised, and makes the run directory that the child is started
  // in.
  StandIn() { fs::create_directories(run_dir_); }

  ExecutionEnv run_env() const { return ExecutionEnv(RepoContext{run_dir_, {}}, false, "", "en"); }
  // One scenario line that has the agent record its arguments, directory, input and the named
  // variables. The file lies beside the run directory, not in it, so the worktree stays as the
  // test left it.
  std::string capture_action(const std::vector<std::string>& names) const {
    return json{{"action", "capture"}, {"path", (dir_ / "capture.json").string()}, {"env", names}}.dump();
  }

  test::TempDir dir_;
  // Declared after dir_, because members are initialised in that order and this path is built from
  // it.
  fs::path run_dir_ = dir_ / "worktree";
};

TEST_F(StandIn, StartsTheOverrideInTheRunDirectoryWithItsEnvironmentAndPrompt) {
  // Three layers are told apart by value: all three names start as "process", the run then
  // overwrites two of them, and the profile overwrites one of those two.
  test::ScopedEnv inherited("ZQ_T_INHERITED", "process");
  test::ScopedEnv run_wins("ZQ_T_RUN", "process");
  test::ScopedEnv profile_wins("ZQ_T_PROFILE", "process");
  // Set in this process but expected as null in the capture: the backend's own credentials must
  // not be passed on to an agent.
  test::ScopedEnv token("GITHUB_CRASH_REPORT_TOKEN", "ghp_backend");
  test::ScopedEnv key("POSTHOG_API_KEY", "phc_backend");
  const auto command = test::fake_agent_command(
      dir_ / "scenario.jsonl",
      {capture_action({"ZQ_T_INHERITED", "ZQ_T_RUN", "ZQ_T_PROFILE", "GITHUB_CRASH_REPORT_TOKEN", "POSTHOG_API_KEY"}),
       R"({"action":"print","text":"done"})"});

  auto env = run_env();
  env.insert("ZQ_T_RUN", "run");
  env.insert("ZQ_T_PROFILE", "run");
  // The override string is split into words, so "--fast" becomes an argument of its own, while the
  // quotes around "two words" keep that parameter whole and are themselves removed.
  StandInAgent agent{"CLAUDE_CODE",
                     {command + " --fast", Words{"--name", "\"two words\""}, Vars{{"ZQ_T_PROFILE", "profile"}}},
                     "\nAlways write tests."};
  auto spawned = utils::block_on(spawn_stand_in(agent, run_dir_, "Fix the bug.", env));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  EXPECT_FALSE(spawned->exit_signal);
  EXPECT_FALSE(spawned->cancel);
  // Waiting comes before reading the capture, since the file is sure to be complete only after the
  // agent has exited.
  EXPECT_TRUE(spawned->child.wait().success());

  const json got = read_json(dir_ / "capture.json");
  EXPECT_EQ(got["argv"], json({test::fake_agent_path().string(), "--scenario", (dir_ / "scenario.jsonl").string(),
                               "--fast", "--name", "two words"}));
  EXPECT_EQ(got["cwd"], run_dir_.string());
  EXPECT_EQ(got["env"], json({{"ZQ_T_INHERITED", "process"},
                              {"ZQ_T_RUN", "run"},
                              {"ZQ_T_PROFILE", "profile"},
                              {"GITHUB_CRASH_REPORT_TOKEN", nullptr},
                              {"POSTHOG_API_KEY", nullptr}}));
  // The agent's read of its input ended, which also shows that the pipe was closed after the
  // prompt and its suffix.
  EXPECT_EQ(got["stdin"], "Fix the bug.\nAlways write tests.");
}

TEST_F(StandIn, FollowUpEndsWithTheSessionAndResetIds) {
  const auto command = test::fake_agent_command(dir_ / "scenario.jsonl", {capture_action({"POSTHOG_API_KEY"})});
  // The same variable that is withheld when inherited is passed on when the profile sets it.
  StandInAgent agent{"AMP",
                     {command, std::nullopt, Vars{{"POSTHOG_API_KEY", "the-profiles-own"}}},
                     std::nullopt};
  const std::string scenario = (dir_ / "scenario.jsonl").string();
  struct Case {
    std::optional<std::string> reset;
    std::vector<std::string> tail;
  };
  for (const auto& c : {Case{std::nullopt, {"session-1"}}, Case{"msg-7", {"session-1", "msg-7"}}}) {
    auto spawned = utils::block_on(spawn_stand_in_follow_up(agent, run_dir_, "More.", "session-1", c.reset, run_env()));
    ASSERT_TRUE(spawned) << spawned.error().to_string();
    // Both cases write to the same capture file, so each child must be finished before its result
    // is read and before the next one starts.
    spawned->child.wait();
    const json got = read_json(dir_ / "capture.json");
    json argv = {test::fake_agent_path().string(), "--scenario", scenario};
    for (const auto& t : c.tail) argv.push_back(t);
    EXPECT_EQ(got["argv"], argv);
    EXPECT_EQ(got["stdin"], "More.");
    EXPECT_EQ(got["env"]["POSTHOG_API_KEY"], "the-profiles-own") << "a profile may set it on purpose";
  }
}

TEST_F(StandIn, TheFakeAgentPlaysItsScenarioInTheRunDirectory) {
  // Makes the run directory a repository, so the agent's git actions show that it works there: its
  // commit is found in this repository afterwards.
  test::GitRepo repo(run_dir_);
  repo.write("README.md", "hello\n");
  repo.commit_all("init");
  // The expected line is compared with the first line of the prompt, so the second one, "ignored",
  // does no harm. The exit action ends the scenario with code 5, and the print after it must not
  // appear in the output.
  const auto command = test::fake_agent_command(
      dir_ / "scenario.jsonl",
      {R"({"action":"expect_stdin","line":"Add notes."})", R"({"action":"print","text":"working","count":3})",
       R"({"action":"print","stream":"stderr","text":"a warning"})", R"({"action":"sleep","ms":5})",
       R"({"action":"write_file","path":"NOTES.md","content":"notes\n"})",
       R"({"action":"run","argv":["git","add","NOTES.md"]})",
       R"({"action":"run","argv":["git","commit","-q","-m","Add notes"]})", R"({"action":"exit","code":5})",
       R"({"action":"print","text":"never"})"});
  auto spawned = utils::block_on(
      spawn_stand_in({"GEMINI", {command, {}, {}}, std::nullopt}, run_dir_, "Add notes.\nignored", run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  // Reading to the end of stdout before touching stderr works because the scenario writes a single
  // short line to stderr, which fits in the pipe's buffer.
  EXPECT_EQ(test::read_to_end(spawned->child.stdout_fd()), "working\nworking\nworking\n");
  EXPECT_EQ(test::read_to_end(spawned->child.stderr_fd()), "a warning\n");
  EXPECT_EQ(spawned->child.wait().code, 5);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add notes\n");
  // Empty output means that nothing is left uncommitted, so the agent wrote no other file into the
  // worktree.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");

  // The same scenario with another first line still starts, since the executor does not judge
  // prompts; the fake agent itself then exits with 3 instead of 5.
  auto mismatch = utils::block_on(
      spawn_stand_in({"GEMINI", {command, {}, {}}, std::nullopt}, run_dir_, "Something else.", run_env()));
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->child.wait().code, 3);
}

// The entries the store shows once `count` of them are there, as
// "index kind content", each at its latest patch.
std::map<std::uint64_t, std::string> wait_for_entries(const utils::MsgStore& store, std::size_t count) {
  std::map<std::uint64_t, std::string> entries;
  // Normalising runs on other threads, so the history is polled: up to 500 looks, 10 ms apart, or
  // about 5 seconds. On running out of tries it returns what is there and leaves the failure to
  // the caller's checks.
  for (int tries = 0; tries < 500 && entries.size() < count; ++tries) {
    if (tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Rebuilt from the full history on each look. Patches are read in order, so a later patch for
    // the same index replaces the earlier content.
    entries.clear();
    for (const auto& msg : store.get_history()) {
      const auto* patch = msg.as<utils::LogMsg::JsonPatch>();
      if (!patch) continue;
      auto entry = logs::extract_normalized_entry_from_patch(*patch);
      if (!entry) continue;
      // Only error entries are told apart; an entry of another kind would also be labelled
      // "assistant".
      const bool error = std::holds_alternative<logs::entry_type::ErrorMessage>(entry->second.entry_type);
      entries[entry->first] = (error ? "error " : "assistant ") + entry->second.content;
    }
  }
  return entries;
}

TEST_F(StandIn, ItsOutputBecomesConversationEntries) {
  const auto command = test::fake_agent_command(
      dir_ / "scenario.jsonl", {R"({"action":"print","text":"working","count":2})",
                                R"({"action":"print","stream":"stderr","text":"\u001b[33ma warning\u001b[0m"})"});
  auto spawned =
      utils::block_on(spawn_stand_in({"DROID", {command, {}, {}}, std::nullopt}, run_dir_, "", run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  auto store = utils::MsgStore::create();
  // Each stream is read to its end and pushed as one message, then the store is marked finished,
  // all before the normaliser starts. It therefore has to work from history alone.
  store->push(utils::LogMsg::stdout_text(test::read_to_end(spawned->child.stdout_fd())));
  store->push(utils::LogMsg::stderr_text(test::read_to_end(spawned->child.stderr_fd())));
  store->push(utils::LogMsg::finished());
  ASSERT_TRUE(spawned->child.wait().success());

  utils::Runtime runtime(2);
  logs::normalize_plain_logs(store, runtime.executor());
  const auto entries = wait_for_entries(*store, 2);
  const std::set<std::string> shown{entries.begin()->second, entries.rbegin()->second};
  // The two streams are handled independently and either may get the first index, so the contents
  // are compared as a set and index 0 is checked separately.
  EXPECT_EQ(shown, (std::set<std::string>{"assistant working\nworking\n", "error a warning\n"}));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.begin()->first, 0u);
}

TEST_F(StandIn, AProgramFoundOnARelativePathEntryStartsFromAnyRunDirectory) {
  test::TempDir bin;
  const auto scenario = dir_ / "scenario.jsonl";
  const auto command = test::fake_agent_command(scenario, {capture_action({})});
  // A small shell script stands in for an installed agent; "$@" hands its own arguments on, so
  // "--x" ends up last in the capture.
  std::ofstream(bin / "my-agent") << "#!/bin/sh\nexec " << command << " \"$@\"\n";
  fs::permissions(bin / "my-agent", fs::perms::owner_all);
  // PATH holds one entry, relative to the test's directory. Read from the run directory it would
  // point elsewhere, so the start works only if the program's path is made absolute before the
  // child changes directory.
  test::ScopedEnv path("PATH", fs::relative(bin.path(), fs::current_path()).c_str());

  auto spawned = utils::block_on(spawn_stand_in({"AMP", {"my-agent --x", {}, {}}, std::nullopt}, run_dir_, "", run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  EXPECT_TRUE(spawned->child.wait().success());
  EXPECT_EQ(read_json(dir_ / "capture.json")["argv"].back(), "--x");
}

TEST_F(StandIn, CommandsThatCannotStart) {
  struct Case {
    CmdOverrides cmd;
    std::string error;
  };
  // Without an override the message names the agent key; with one that is not found it names the
  // program. Between them are an unclosed quote, a command of blanks alone, and a bad extra
  // parameter, whose message wraps the parser's own.
  const Case cases[] = {
      {{}, "Executable `CURSOR_AGENT` not found in PATH"},
      {{"agent 'open", {}, {}}, "base command cannot be parsed: agent 'open"},
      {{"   ", {}, {}}, "base command is empty after parsing"},
      {{"/bin/sh", Words{"\"x"}, {}},
       "invalid shell parameters: \"x: base command cannot be parsed: \"x"},
      {{(dir_ / "no-such-agent").string(), {}, {}},
       "Executable `" + (dir_ / "no-such-agent").string() + "` not found in PATH"},
  };
  // Points SHELL at a path that does not exist while the cases run, so the machine's login shell
  // has no part in the lookups.
  test::ScopedEnv no_login_shells("SHELL", "/nonexistent");
  for (const auto& c : cases) {
    auto spawned = utils::block_on(spawn_stand_in({"CURSOR_AGENT", c.cmd, std::nullopt}, run_dir_, "p", run_env()));
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().to_string(), c.error);
  }
}

// The agent ignores SIGTERM and has a child of its own, so a polite signal, or one sent to the
// leader alone, would leave processes behind.
TEST_F(StandIn, StoppingTheRunStopsTheWholeGroup) {
  const auto pid_file = dir_ / "grandchild.pid";
  const auto command = test::fake_agent_command(
      dir_ / "scenario.jsonl", {R"({"action":"ignore_sigterm"})",
                                json{{"action", "grandchild"}, {"pid_file", pid_file.string()}}.dump(),
                                R"({"action":"print","text":"ready"})", R"({"action":"hang"})"});
  auto spawned =
      utils::block_on(spawn_stand_in({"DROID", {command, {}, {}}, std::nullopt}, run_dir_, "", run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  // Reads byte by byte up to the newline. "ready" is printed after the grandchild action, so once
  // it arrives the pid file can be read.
  char c;
  std::string line;
  while (::read(spawned->child.stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
  ASSERT_EQ(line, "ready");
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  // A missing or empty pid file leaves the value at 0, which is refused here.
  ASSERT_GT(grandchild, 0);

  const pid_t pgid = *spawned->child.process_group();
  // Without this check, the one after the stop would also pass for a group that had never been
  // running.
  ASSERT_TRUE(utils::process_group_alive(pgid));
  utils::block_on(stop_process_group(spawned->child));
  EXPECT_FALSE(utils::process_group_alive(pgid));
}

}  // namespace
}  // namespace zq::executors
