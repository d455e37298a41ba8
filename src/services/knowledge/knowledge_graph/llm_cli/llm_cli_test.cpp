/*
 * Exercises detection, command lines, error texts, the time limit and the permit count by running
 * a real child process. The child is one fake agent, symlinked under the adapters' names into a
 * temporary directory that leads PATH, and a scenario file of JSON rules tells it what to do.
 * Since the code under test keeps its state for the whole process, a test installs programs,
 * writes rules and sets the environment before the first run, and resets detection whenever the
 * preference changes.
 */
#include "services/knowledge/knowledge_graph/llm_cli/llm_cli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <sstream>

#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/fs/fd_io.h"

namespace zq::services::knowledge_graph::llm_cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// A test PATH holding the fake agent under the given adapter names, a
// scenario of prompt rules, and a fresh detection.
class LlmCliTest : public ::testing::Test {
 protected:
  // The fixture's members are built before this runs, so PATH already points at the test
  // directory. The reset removes an agent or limits that an earlier test in the same process left
  // behind.
  void SetUp() override {
    reset_agent_for_tests();
    set_limits_for_tests(300s, 3);
  }
  void TearDown() override {
    reset_agent_for_tests();
    set_limits_for_tests(300s, 3);
  }

  // The link's name is what detection finds, though each link leads to the same program. Creating
  // a link that already exists throws, so a name can be installed once per test.
  void install(const std::vector<std::string>& names) {
    for (const auto& n : names) fs::create_symlink(test::fake_agent_path(), bin / n);
  }
  // Opening the stream truncates the file, so a second call replaces the rules. The stream closes
  // on return, which puts the rules on disk before a child reads them.
  void rules(const std::vector<Json>& list) {
    std::ofstream out(scenario);
    for (const auto& r : list) out << r.dump() << "\n";
  }
  std::expected<std::string, std::string> run(std::string prompt) {
    return test::on_test_runtime(run_prompt(std::move(prompt)));
  }
  // Needs a finished run under capture_rule, which is what writes the file.
  Json captured() { return Json::parse(*utils::read_file(dir / "capture.json")); }
  // The rule has no "match" and so serves whatever prompt comes. Its answer is padded with spaces,
  // so a test that expects "answer" also checks the trimming of the output.
  Json capture_rule() {
    return Json{{"actions",
                 {{{"action", "capture"}, {"path", (dir / "capture.json").string()},
                   {"env", {"HTTPS_PROXY", "CLAUDECODE", "CODEX_ENTRYPOINT"}}},
                  {{"action", "print"}, {"text", "  answer  "}}}}};
  }

  // The order of these members matters: each later one is built from those before it, and
  // destruction runs backwards, so the environment guards end before the directory does.
  test::TempDir dir;
  // The directory is created inside the initializer, so install can place links in it straight
  // away.
  fs::path bin = [this] {
    fs::create_directories(dir / "bin");
    return dir / "bin";
  }();
  fs::path scenario = dir / "scenario.jsonl";
  // The test directory comes first so the fake agent is found before a program of the same name;
  // the system directories stay because some rules run sh.
  std::string path_value = bin.string() + ":/usr/bin:/bin";
  test::ScopedEnv path_env{"PATH", path_value.c_str()};
  test::ScopedEnv scenario_env{"FAKE_AGENT_SCENARIO", scenario.c_str()};
  // Null stands for unset, which keeps a preference in the developer's own environment from
  // choosing the agent.
  test::ScopedEnv prefer_env{"ZELQO_LLM_AGENT", nullptr};
};

// With codex and gemini installed, codex wins by table order, and only an exact, installed name
// changes that.
TEST_F(LlmCliTest, PreferenceThenTableOrder) {
  install({"codex", "gemini"});
  struct Case {
    const char* preferred;
    const char* chosen;
  };
  // "Gemini" and " gemini" differ from the adapter's name by case and by a space, and both fall
  // back to codex.
  const Case cases[] = {{nullptr, "codex"}, {"gemini", "gemini"}, {"Gemini", "codex"}, {" gemini", "codex"},
                        {"claude", "codex"},  // preferred but not installed
                        {"nobody", "codex"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred ? c.preferred : "(unset)");
    // The variable has to change before the reset and the lookup, because detection reads it once
    // and keeps the result.
    test::ScopedEnv prefer("ZELQO_LLM_AGENT", c.preferred);
    reset_agent_for_tests();
    auto agent = get_agent();
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->name, c.chosen);
  }
}

TEST_F(LlmCliTest, NoProgramStaysNoProgram) {
  test::TempDir empty;
  test::ScopedEnv path("PATH", empty.path().c_str());
  const std::string message =
      "No AI CLI detected. Supported: claude, codex, gemini, amp, qwen, opencode. Install at least one (e.g., claude, "
      "codex, gemini).";
  EXPECT_EQ(get_agent().error(), message);
  // A program is now installed and back on PATH, yet the stored failure must still be the answer.
  install({"claude"});
  test::ScopedEnv with_bin("PATH", bin.c_str());
  EXPECT_EQ(get_agent().error(), message);  // detected once per process
  // run_prompt hands on the detection error unchanged and starts nothing.
  EXPECT_EQ(run("hi").error(), message);
}

TEST_F(LlmCliTest, CommandLinesAndEnvironment) {
  install({"claude", "codex"});
  rules({capture_rule()});
  test::ScopedEnv proxy("HTTPS_PROXY", "http://proxy.test:3128");
  // Gives this process a nesting marker with a value, so the empty string seen by the child proves
  // that it was replaced.
  test::ScopedEnv nested("CLAUDECODE", "1");

  EXPECT_EQ(run("-x looks like an option"), "answer");
  auto claude = captured();
  std::vector<std::string> argv = claude["argv"];
  // The first element is the program itself, so the comparison starts at the second.
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"-p", "--output-format", "text", "--disallowedTools",
                                      "Bash,Write,Edit,Glob,Grep,WebFetch,WebSearch", "--", "-x looks like an option"}));
  EXPECT_EQ(claude["env"]["HTTPS_PROXY"], "http://proxy.test:3128");
  EXPECT_EQ(claude["env"]["CLAUDECODE"], "");
  EXPECT_EQ(claude["env"]["CODEX_ENTRYPOINT"], "");
  EXPECT_EQ(claude["stdin"], "");

  test::ScopedEnv prefer("ZELQO_LLM_AGENT", "codex");
  reset_agent_for_tests();
  EXPECT_EQ(run("hello"), "answer");
  argv = captured()["argv"].get<std::vector<std::string>>();
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), (std::vector<std::string>{"exec", "hello"}));

  // build_args depends only on the adapter's name, so the remaining rows are checked without
  // starting a program. The name "other" covers the case of no matching row.
  EXPECT_EQ(AgentAdapter({"gemini", "gemini"}).build_args("p"), (std::vector<std::string>{"-p", "--", "p"}));
  EXPECT_EQ(AgentAdapter({"amp", "amp"}).build_args("p"), (std::vector<std::string>{"--stream-json", "-p", "p"}));
  EXPECT_EQ(AgentAdapter({"opencode", "opencode"}).build_args("p"), (std::vector<std::string>{"-p", "p"}));
  EXPECT_EQ(AgentAdapter({"other", "other"}).build_args("p"), (std::vector<std::string>{"p"}));
}

TEST_F(LlmCliTest, FailuresAndTheirMessages) {
  install({"claude"});
  // Longer than the 500 characters an error quotes, so the cut can be seen.
  std::string long_error(600, 'e');
  rules({
      {{"match", "stderr"},
       {"actions",
        {{{"action", "print"}, {"text", "x"}},
         {{"action", "print"}, {"text", "boom"}, {"stream", "stderr"}},
         {{"action", "exit"}, {"code", 2}}}}},
      {{"match", "stdout only"}, {"actions", {{{"action", "print"}, {"text", "x"}}, {{"action", "exit"}, {"code", 1}}}}},
      {{"match", "long"},
       {"actions", {{{"action", "print"}, {"text", long_error}, {"stream", "stderr"}}, {{"action", "exit"}, {"code", 1}}}}},
      {{"match", "signal"}, {"actions", {{{"action", "run"}, {"argv", {"sh", "-c", "kill -9 $PPID"}}}}}},
  });
  // The "x" on standard output is dropped because standard error has text, and the newline after
  // "boom" stays, as error text is not trimmed.
  EXPECT_EQ(run("stderr").error(), "claude CLI failed (exit Some(2)): boom\n");
  EXPECT_EQ(run("stdout only").error(), "claude CLI failed (exit Some(1)): x\n");
  EXPECT_EQ(run("long").error(), "claude CLI failed (exit Some(1)): " + std::string(500, 'e'));
  // The shell kills its parent, which is the fake agent, so there is no exit code, and both
  // outputs are empty.
  EXPECT_EQ(run("signal").error(), "claude CLI failed (exit None): ");
}

// Linux takes no single argument over 128 KiB: a longer prompt (a module of
// some 400 symbols) goes on standard input to the programs that read it
// there, and is refused in words by the others.
TEST_F(LlmCliTest, APromptTooLongForAnArgumentGoesOnStandardInput) {
  install({"claude", "codex", "gemini"});
  rules({capture_rule()});
  // 204800 letters and an ending of 8 bytes make 204808, well over the limit; the distinct ending
  // would be missing if the input were cut short.
  const std::string prompt = std::string(200 * 1024, 'p') + " the end";
  struct Case {
    const char* agent;
    std::vector<std::string> args;
  };
  for (const auto& c : {Case{"claude",
                             {"-p", "--output-format", "text", "--disallowedTools",
                              "Bash,Write,Edit,Glob,Grep,WebFetch,WebSearch"}},
                        Case{"codex", {"exec", "-"}}}) {
    SCOPED_TRACE(c.agent);
    test::ScopedEnv prefer("ZELQO_LLM_AGENT", c.agent);
    reset_agent_for_tests();
    EXPECT_EQ(run(prompt), "answer");
    const auto seen = captured();
    const std::vector<std::string> argv = seen["argv"];
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), c.args);
    EXPECT_EQ(seen["stdin"], prompt);
  }
  // At the limit it is still an argument.
  test::ScopedEnv prefer("ZELQO_LLM_AGENT", "gemini");
  reset_agent_for_tests();
  // Exactly 98304 bytes: the limit is exceeded only by a longer prompt, so gemini, which has no
  // standard input form, still accepts this one.
  EXPECT_EQ(run(std::string(kLongPromptBytes, 'q')), "answer");
  EXPECT_EQ(captured()["stdin"], "");
  EXPECT_EQ(run(prompt).error(), "gemini CLI cannot take a prompt of " + std::to_string(prompt.size()) +
                                     " bytes: its command line holds " + std::to_string(kLongPromptBytes) + " at most");
}

TEST_F(LlmCliTest, TimeOutKillsTheWholeGroup) {
  install({"claude"});
  auto pid_file = dir / "grandchild.pid";
  // The fake agent starts a process of its own, records its id and then hangs, so that only the
  // time limit can end the run.
  rules({{{"actions", {{{"action", "grandchild"}, {"pid_file", pid_file.string()}}, {{"action", "hang"}}}}}});
  set_limits_for_tests(1s, 3);
  EXPECT_EQ(run("hang").error(), "claude CLI timed out after 1s");
  // The grandchild was never known to the runner by id; it ends because the kill goes to the whole
  // process group.
  auto pid = std::stoi(*utils::read_file(pid_file));
  EXPECT_TRUE(test::process_ended(pid));
}

TEST_F(LlmCliTest, AFourthRunWaitsForAPermit) {
  install({"claude"});
  auto log = dir / "runs.log";
  auto append = [&](const char* word) {
    return Json{{"action", "run"}, {"argv", {"sh", "-c", std::string("echo ") + word + " >> '" + log.string() + "'"}}};
  };
  // The sleep of one second keeps the first runs inside long enough to overlap, so a fourth let in
  // too early would show in the log.
  rules({{{"actions", {append("start"), {{"action", "sleep"}, {"ms", 1000}}, append("end"),
                       {{"action", "print"}, {"text", "done"}}}}}});
  std::vector<std::future<std::expected<std::string, std::string>>> runs;
  // The four coroutines are started without waiting for one another, and the futures are collected
  // afterwards.
  for (int i = 0; i < 4; ++i)
    runs.push_back(boost::asio::co_spawn(test::test_runtime().executor(), run_prompt("p"), boost::asio::use_future));
  for (auto& r : runs) EXPECT_EQ(r.get(), "done");
  // Replays the log as a running count: start, start, start, end, start gives 1, 2, 3, 2, 3, so
  // the peak is 3.
  int inside = 0, most = 0;
  std::istringstream lines(*utils::read_file(log));
  for (std::string line; std::getline(lines, line);) {
    inside += line == "start" ? 1 : -1;
    most = std::max(most, inside);
  }
  // Equality checks both sides: 4 would mean the limit leaked, and less than 3 that runs were held
  // back needlessly.
  EXPECT_EQ(most, 3);
}

}  // namespace
}  // namespace zq::services::knowledge_graph::llm_cli
