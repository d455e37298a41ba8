/*
 * Tests the script action with real child processes in a temporary workspace. The fixture starts a
 * request and collects its output; the cases then cover how the text reaches the interpreter,
 * which interpreter and directory are used, and what the security policy refuses or lets through.
 * The shell is steered through the SHELL variable, which the tests set for a limited scope.
 */
#include "executors/actions/script.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test its own workspace with a `frontend` directory in it, for requests that name a
// working directory.
class Script : public ::testing::Test {
 protected:
  Script() { fs::create_directories(workspace_ / "frontend"); }

  // Blocks until the child has started, not until it has ended. The approvals handle can be null
  // because the script action does not use it.
  std::expected<SpawnedChild, ExecutorError> start(const ScriptRequest& request, const ExecutionEnv& env) {
    return utils::block_on(spawn_action(request, workspace_, nullptr, env));
  }
  ExecutionEnv run_env() const { return ExecutionEnv(RepoContext{workspace_, {}}, false, "", ""); }
  // Standard output of a script that ran to a successful end.
  static std::string output_of(std::expected<SpawnedChild, ExecutorError> spawned) {
    EXPECT_TRUE(spawned) << spawned.error().to_string();
    // EXPECT_TRUE records a failure but carries on, so this return keeps the code below from
    // dereferencing a missing child.
    if (!spawned) return {};
    // Output is drained before the wait: a child that fills the pipe would block on its write, and
    // a wait placed first would then not return.
    std::string out = test::read_to_end(spawned->child.stdout_fd());
    EXPECT_TRUE(spawned->child.wait().success()) << test::read_to_end(spawned->child.stderr_fd());
    return out;
  }

  // Must stay above `workspace_`, whose initializer uses it; members are initialized in
  // declaration order.
  test::TempDir dir_;
  fs::path workspace_ = dir_ / "workspace";
};

TEST_F(Script, TheTextReachesTheShellAsOneArgumentByteForByte) {
  // The fake agent stands in for the user's shell and records its arguments.
  const auto scenario = dir_ / "scenario.jsonl";
  // The scenario is one JSON line that tells the fake agent to write what it received to
  // `capture.json`.
  test::fake_agent_command(scenario, {json{{"action", "capture"}, {"path", (dir_ / "capture.json").string()}}.dump()});
  test::ScopedEnv shell("SHELL", test::fake_agent_path().c_str());
  auto env = run_env();
  // Travels in the run's environment, which the action applies to the child, so the fake agent can
  // find its scenario.
  env.insert("FAKE_AGENT_SCENARIO", scenario.string());

  // Texts that an extra round of quoting, trimming or splitting would alter: mixed quotes with
  // backslashes, blank lines with trailing spaces, and a first line starting with `#!`.
  const std::string scripts[] = {
      R"(echo "it's" 'a "quoted" word' \\)",
      "echo one\n\necho two  \n",
      "#!/usr/bin/env bash\nset -e\necho hi\n",
  };
  for (const auto& script : scripts) {
    auto spawned = start({script, ScriptRequestLanguage::Bash, ScriptContext::DevServer, "frontend"}, env);
    // ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(spawned) << spawned.error().to_string();
    EXPECT_FALSE(spawned->exit_signal);
    EXPECT_FALSE(spawned->cancel);
    // The wait has to come before the capture is read. All rounds share one file name, so reading
    // early could find the previous round's file or a half-written one.
    EXPECT_TRUE(spawned->child.wait().success());
    const json got = json::parse(std::ifstream(dir_ / "capture.json"));
    // Exactly three elements: the shell's path, the flag, and the script as one piece.
    EXPECT_EQ(got["argv"], json({test::fake_agent_path().string(), "-c", script}));
    EXPECT_EQ(got["cwd"], (workspace_ / "frontend").string());
    EXPECT_EQ(got["stdin"], "") << "standard input is /dev/null";
  }
}

// Each script prints its own `$0` or sys.argv[0] and, in most cases, its directory, so the
// expected text shows which interpreter ran and where.
TEST_F(Script, InterpretersAndTheirDirectory) {
  struct Case {
    const char* shell;  // null: unset
    ScriptRequest request;
    std::string want;
  };
  // With `-c` and no further arguments a shell reports the name it was started by as `$0`. An
  // unset SHELL and the relative path `relative/bash` both end in `/bin/sh`, while `/bin/bash` is
  // taken as given. Python reports `-c` as sys.argv[0], and the repr of its empty standard input
  // is two single quotes.
  const Case cases[] = {
      {nullptr,
       {"echo \"$0\"; pwd", ScriptRequestLanguage::Bash, ScriptContext::SetupScript, std::nullopt},
       "/bin/sh\n" + workspace_.string() + "\n"},
      {"relative/bash",
       {"echo \"$0\"", ScriptRequestLanguage::Bash, ScriptContext::SetupScript, std::nullopt},
       "/bin/sh\n"},
      {"/bin/bash",
       {"echo \"$0\"; pwd", ScriptRequestLanguage::Bash, ScriptContext::ArchiveScript, "frontend"},
       "/bin/bash\n" + (workspace_ / "frontend").string() + "\n"},
      {nullptr,
       {"import os, sys\nprint(sys.argv[0])\nprint(repr(sys.stdin.read()))\nprint(os.getcwd())",
        ScriptRequestLanguage::Python, ScriptContext::ToolInstallScript, std::nullopt},
       "-c\n''\n" + workspace_.string() + "\n"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv shell("SHELL", c.shell);
    EXPECT_EQ(output_of(start(c.request, run_env())), c.want) << c.request.script;
  }
}

TEST_F(Script, ADangerousScriptStartsNothing) {
  // Created before the start so that the warning logged during the policy check is captured.
  test::LogCapture log;
  const ScriptRequest request{"rm -rf / && touch made", ScriptRequestLanguage::Bash, ScriptContext::CleanupScript,
                              std::nullopt};
  auto spawned = start(request, run_env());
  // Has to stop the test on failure: error() may not be read from a result that holds a child.
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().kind, ExecutorError::Kind::SecurityBlocked);
  // check_policy supplies the part from `Script requires` on; the words before it come from the
  // error's own text for this kind.
  EXPECT_TRUE(spawned.error().to_string().starts_with(
      "Blocked by security policy: Script requires user approval (dangerous operation): "))
      << spawned.error().to_string();
  // The context appears in the log by its enum text, and the warning is expected exactly once.
  EXPECT_EQ(log.count("Security policy requires approval for script (CleanupScript): "), 1) << log.text();
  EXPECT_FALSE(fs::exists(workspace_ / "made"));
}

// From `workspace/frontend`, `../made` is `workspace/made`: outside the run directory but inside
// the workspace the policy is built for.
TEST_F(Script, ThePolicyIsTheWorkspacesWhateverTheWorkingDirectory) {
  // A write into the workspace beside the run directory stays allowed.
  const ScriptRequest request{"touch ../made", ScriptRequestLanguage::Bash, ScriptContext::SetupScript, "frontend"};
  // `touch` prints nothing, so the output is empty; output_of also checks that the script ended
  // successfully, which it must have done before the file is looked for.
  EXPECT_EQ(output_of(start(request, run_env())), "");
  EXPECT_TRUE(fs::exists(workspace_ / "made"));
}

}  // namespace
}  // namespace zq::executors
