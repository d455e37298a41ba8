/*
 * Starts agents from profile JSON with a fake program in place of the real one, then checks what
 * that program received and what its output became. The fixture builds a scenario whose first
 * action captures the arguments, input, folder and chosen variables to a file, which is read back
 * once the child has ended. Other tests pass the child's stdout through the agent's log normalizer
 * and compare the resulting entries. The last test starts nothing: it checks the built-in Cursor
 * and Droid variants against their exact JSON.
 */
#include "executors/agents/droid/config.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "executors/agents/cursor_agent/config.h"
#include "executors/coding_agent.h"
#include "executors/logs/test_entries.h"
#include "executors/profiles/executor_configs.h"
#include "executors/sdd/prompt.h"
#include "tests/support/agent_home.h"
#include "tests/support/child_stdout_log.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/temp_dir.h"
#include "tests/support/transcript.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"

namespace zq::executors::agents::droid {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test its own temporary folder for the scenario, the capture and the run's working
// directory. Runs within one test share the scenario and capture paths, so they have to follow one
// another.
class DroidRun : public ::testing::Test {
 protected:
  // The folder must exist before a run, since the child is started in it.
  DroidRun() { fs::create_directories(run_dir_); }

  // ZQ_T_RUN is set by the run alone, while ZQ_T_BOTH can also be set by a profile, which lets a
  // test see whose value wins.
  ExecutionEnv run_env() const {
    ExecutionEnv env(RepoContext{run_dir_, {}}, false, "", "English");
    env.insert("ZQ_T_RUN", "run");
    env.insert("ZQ_T_BOTH", "run");
    return env;
  }
  // A profile variant of `agent` that starts the fake with a capture and `more`.
  CodingAgent agent_with(json variant, const std::vector<std::string>& more = {},
                         const std::string& agent = "DROID") const {
    // The capture goes ahead of `more`, because those actions may include an exit. It lists by
    // name the environment variables to record.
    std::vector<std::string> actions{
        json{{"action", "capture"},
             {"path", (dir_ / "capture.json").string()},
             {"env", {"ZQ_T_RUN", "ZQ_T_BOTH", "NPM_CONFIG_LOGLEVEL"}}}
            .dump()};
    actions.insert(actions.end(), more.begin(), more.end());
    // The override takes the place of `droid exec`, so neither word appears in the captured
    // arguments. The trailing --first marks the end of the override, showing that generated
    // arguments come after it. A variant passed as `{}` is a JSON null, which this assignment
    // turns into an object.
    variant["base_command_override"] = test::fake_agent_command(dir_ / "scenario.jsonl", actions) + " --first";
    auto parsed = utils::json::from_json<CodingAgent>(json{{agent, variant}}.dump());
    // ASSERT_TRUE can't be used here, since it returns without a value and this method has to
    // return an agent.
    EXPECT_TRUE(parsed) << parsed.error().to_string();
    return *parsed;
  }
  // Reads the file afresh on each call, because tests start several runs that capture to the same
  // path.
  json captured() const { return json::parse(std::ifstream(dir_ / "capture.json")); }
  // The fake's command line: its scenario, then `tail`.
  json fake_argv(const std::vector<std::string>& tail) const {
    // Has to mirror the words of the override set in agent_with, up to and including --first; a
    // change there needs the same change here.
    json argv{test::fake_agent_path().string(), "--scenario", (dir_ / "scenario.jsonl").string(), "--first"};
    for (const auto& word : tail) argv.push_back(word);
    return argv;
  }
  // Takes the result by value, as it waits on the child it holds. A failed ASSERT leaves only this
  // helper, so the calling test carries on with its next step.
  void expect_run(std::expected<SpawnedChild, ExecutorError> spawned, const std::vector<std::string>& tail) const {
    ASSERT_TRUE(spawned) << spawned.error().to_string();
    EXPECT_FALSE(spawned->exit_signal);
    EXPECT_FALSE(spawned->cancel);
    // The wait must come before the capture is read, since the child writes that file while it
    // runs.
    EXPECT_TRUE(spawned->child.wait().success());
    EXPECT_EQ(captured()["argv"], fake_argv(tail));
  }

  test::AgentHome home_;
  test::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialized in the order of
  // declaration.
  fs::path run_dir_ = dir_ / "worktree";
};

// The order is fixed by the code and not by the profile: the last case lists its keys differently
// and still expects autonomy, model, effort and then the additional parameters. An empty profile
// yields the skip flag, so that is the default autonomy. An effort of "none" is a value like the
// others and is passed on, not treated as absent.
TEST_F(DroidRun, TheProfileGivesTheArgumentsInTheirOrder) {
  struct ArgsCase {
    json variant;
    std::vector<std::string> tail;
  };
  const std::vector<std::string> format{"--output-format", "stream-json"};
  // Copies the shared output format arguments and appends the case's own, so each row states only
  // what its setting adds.
  const auto with = [&](std::vector<std::string> more) {
    auto tail = format;
    tail.insert(tail.end(), more.begin(), more.end());
    return tail;
  };
  const ArgsCase cases[] = {
      {json::object(), with({"--skip-permissions-unsafe"})},
      {{{"autonomy", "normal"}}, with({})},
      {{{"autonomy", "low"}}, with({"--auto", "low"})},
      {{{"autonomy", "medium"}}, with({"--auto", "medium"})},
      {{{"autonomy", "high"}}, with({"--auto", "high"})},
      {{{"autonomy", "skip-permissions-unsafe"}}, with({"--skip-permissions-unsafe"})},
      {{{"reasoning_effort", "none"}, {"autonomy", "normal"}}, with({"--reasoning-effort", "none"})},
      {{{"additional_params", {"--extra", "x"}}, {"reasoning_effort", "high"}, {"model", "glm-4.6"},
        {"autonomy", "medium"}},
       with({"--auto", "medium", "--model", "glm-4.6", "--reasoning-effort", "high", "--extra", "x"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant.dump());
    expect_run(utils::block_on(agent_with(c.variant).spawn(run_dir_, "p", run_env())), c.tail);
  }
}

// The session flag must come after the profile's additional parameters, with the id as its own
// word.
TEST_F(DroidRun, AFollowUpResumesTheSessionAfterEveryOtherArgument) {
  const auto agent = agent_with({{"model", "m"}, {"additional_params", {"--extra"}}});
  // The optional argument is tried both empty and as "m-2", with the same expected command line,
  // which proves that Droid ignores it.
  for (const auto& reset : {std::optional<std::string>(), std::optional<std::string>("m-2")}) {
    expect_run(utils::block_on(agent.spawn_follow_up(run_dir_, "Go on.", "sess-1", reset, run_env())),
               {"--output-format", "stream-json", "--skip-permissions-unsafe", "--model", "m", "--extra",
                "--session-id", "sess-1"});
    EXPECT_EQ(captured()["stdin"], "Go on.");
  }
}

// Three sources set the environment, and later ones win: the default npm log level, then the run,
// then the profile. So ZQ_T_BOTH arrives as "profile" although the run set it too, and a run that
// sets the log level to "warn" replaces the default "error".
TEST_F(DroidRun, ThePromptAndTheEnvironmentReachTheAgent) {
  const auto agent = agent_with({{"sdd", true}, {"append_prompt", " Then test."}, {"env", {{"ZQ_T_BOTH", "profile"}}}});
  // The sdd and append_prompt settings change only the text on stdin; the arguments are those of a
  // plain run.
  expect_run(utils::block_on(agent.spawn(run_dir_, "Fix it.", run_env())),
             {"--output-format", "stream-json", "--skip-permissions-unsafe"});
  auto got = captured();
  EXPECT_EQ(got["cwd"], run_dir_.string());
  // A blank line separates the system prompt from the user's, but the appended text is joined
  // directly, which is why the profile's " Then test." starts with a space.
  EXPECT_EQ(got["stdin"], sdd::build_sdd_system_prompt() + "\n\nFix it. Then test.");
  EXPECT_EQ(got["env"], json({{"ZQ_T_RUN", "run"}, {"ZQ_T_BOTH", "profile"}, {"NPM_CONFIG_LOGLEVEL", "error"}}));

  // The run's variables come after the log level.
  auto env = run_env();
  env.insert("NPM_CONFIG_LOGLEVEL", "warn");
  expect_run(utils::block_on(agent_with({{"autonomy", "normal"}}).spawn(run_dir_, "Fix it.", env)),
             {"--output-format", "stream-json"});
  got = captured();
  EXPECT_EQ(got["env"]["NPM_CONFIG_LOGLEVEL"], "warn");
  EXPECT_EQ(got["stdin"], "Fix it.");
}

// Without a session id a review uses the arguments of a plain start, and with one those of a
// follow-up. Cursor runs through the same table to show that the choice isn't Droid's alone, as
// its flags differ: --resume in place of --session-id.
TEST_F(DroidRun, AReviewFollowsUpItsSessionOrStartsAFreshRun) {
  struct ReviewCase {
    std::string agent;
    std::vector<std::string> args;
    std::vector<std::string> resume;
  };
  const ReviewCase cases[] = {
      {"DROID", {"--output-format", "stream-json", "--skip-permissions-unsafe"}, {"--session-id", "s-1"}},
      {"CURSOR_AGENT", {"-p", "--output-format=stream-json", "--trust"}, {"--resume", "s-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    const auto agent = agent_with(json::object(), {}, c.agent);
    expect_run(utils::block_on(agent.spawn_review(run_dir_, "Review it.", std::nullopt, run_env())), c.args);
    EXPECT_EQ(captured()["stdin"], "Review it.");
    // The resume words go behind the full set of ordinary arguments, so a resumed review differs
    // from a fresh one only at its end.
    auto resumed = c.args;
    resumed.insert(resumed.end(), c.resume.begin(), c.resume.end());
    expect_run(utils::block_on(agent.spawn_review(run_dir_, "Review it.", "s-1", run_env())), resumed);
  }
}

// A plain Droid{} has no command override, so the start looks for the real program name. The test
// holds only while PATH offers no `droid`.
TEST_F(DroidRun, AMissingProgramIsNamed) {
  auto spawned = utils::block_on(CodingAgent(Droid{}).spawn(run_dir_, "p", run_env()));
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().to_string(), "Executable `droid` not found in PATH");
}

TEST_F(DroidRun, ARunStartedThroughTheAgentIsNormalizedAsDroids) {
  // Two messages with different session ids, then a line that isn't JSON, to see which id is kept
  // and what becomes of plain text.
  const auto agent = agent_with({}, {test::droid_says("Hello.", "sess-9"), test::droid_says("Again.", "sess-10"),
                                     R"({"action":"print","text":"plain words"})"});
  auto spawned = utils::block_on(agent.spawn(run_dir_, "Hi", run_env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  const auto store = test::normalized_stdout(spawned->child.stdout_fd(), [&](const auto& s, const auto& ex) {
    agent.normalize_logs(s, run_dir_, ex);
  });
  EXPECT_TRUE(spawned->child.wait().success());
  const auto pushed = test::pushed_by_normalizer(*store);
  // Equal first and last positions rule out a second session line, but they are also equal when
  // there is none at all. The next check is therefore needed to prove that the one line exists and
  // names the first session, sess-9.
  EXPECT_EQ(pushed.find("session_id "), pushed.rfind("session_id "));
  EXPECT_NE(pushed.find("session_id sess-9\n"), std::string::npos);
  // Each message gets its own entry, numbered from 0 in output order, and the plain words are kept
  // as a system message.
  EXPECT_EQ(logs::test::entries_of(*store), (std::map<std::uint64_t, std::string>{
                                                {0, R"({"type":"assistant_message"} Hello.)"},
                                                {1, R"({"type":"assistant_message"} Again.)"},
                                                {2, R"({"type":"system_message"} plain words)"}}));
}

// A follow-up offline or signed out exits 1 and writes nothing: the
// conversation says so, naming the code and Droid's log.
TEST_F(DroidRun, AFailedExitThatWroteNothingLeavesAnErrorEntry) {
  // The whole entry as it must appear, including the 3 that the fake exits with; changing the code
  // in the cases means changing it here.
  const std::string silent_error = R"({"type":"error_message","error_type":{"type":"other"}} Droid exited with code 3 )"
                                   "and wrote nothing. Its own log, ~/.factory/logs/droid-log-single.log, may say why "
                                   "(offline, or signed out: run `droid` and /login).";
  // The error entry needs both a failing code and no output. A silent exit with 0 leaves no
  // entries, and a failure after some output leaves only that output, with no error entry added.
  const struct {
    std::string name;
    std::vector<std::string> actions;
    std::map<std::uint64_t, std::string> entries;
  } cases[] = {
      {"silent failure", {R"({"action":"exit","code":3})"}, {{0, silent_error}}},
      {"silent success", {R"({"action":"exit","code":0})"}, {}},
      {"failure with output",
       {R"({"action":"print","text":"plain words"})", R"({"action":"exit","code":3})"},
       {{0, R"({"type":"system_message"} plain words)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto agent = agent_with({}, c.actions);
    auto spawned = utils::block_on(agent.spawn_follow_up(run_dir_, "Go on.", "sess-1", std::nullopt, run_env()));
    ASSERT_TRUE(spawned) << spawned.error().to_string();
    const auto store = test::normalized_stdout(spawned->child.stdout_fd(), [&](const auto& s, const auto& ex) {
      agent.normalize_logs(s, run_dir_, ex);
    });
    // Only the silent success has no entries and a single action, so it alone expects 0. The other
    // two cases expect entries and therefore 3, which also shows that the reported exit code isn't
    // altered by the added entry.
    EXPECT_EQ(spawned->child.wait().code, c.entries.empty() && c.actions.size() == 1 ? 0 : 3);
    EXPECT_EQ(logs::test::entries_of(*store), c.entries);
  }
}

// The built-in variants carry exactly these settings and are written back as read.
TEST(DroidConfig, TheBuiltInCursorAndDroidVariantsHoldTheirSettings) {
  const auto defaults = ExecutorConfigs::from_defaults();
  // Each string is compared as written, so the order of keys counts. An unset append_prompt is
  // written as null, whereas an unset model or sdd leaves no key at all.
  const std::pair<const char*, std::map<std::string, const char*>> expected[] = {
      {"CURSOR_AGENT",
       {
           {"DEFAULT", R"({"append_prompt":null,"force":true,"model":"auto"})"},
           {"COMPOSER_1", R"({"append_prompt":null,"force":true,"model":"composer-1"})"},
           {"COMPOSER_1_5", R"({"append_prompt":null,"force":true,"model":"composer-1.5"})"},
           {"GPT_5_1_CODEX_MAX", R"({"append_prompt":null,"force":true,"model":"gpt-5.1-codex-max"})"},
           {"GPT_5_1_CODEX_MAX_HIGH", R"({"append_prompt":null,"force":true,"model":"gpt-5.1-codex-max-high"})"},
           {"GPT_5_2", R"({"append_prompt":null,"force":true,"model":"gpt-5.2"})"},
           {"OPUS_4_5_THINKING", R"({"append_prompt":null,"force":true,"model":"opus-4.5-thinking"})"},
           {"GPT_5_2_HIGH", R"({"append_prompt":null,"force":true,"model":"gpt-5.2-high"})"},
           {"GEMINI_3_PRO", R"({"append_prompt":null,"force":true,"model":"gemini-3-pro"})"},
           {"OPUS_4_5", R"({"append_prompt":null,"force":true,"model":"opus-4.5"})"},
           {"SONNET_4_5", R"({"append_prompt":null,"force":true,"model":"sonnet-4.5"})"},
           {"SONNET_4_5_THINKING", R"({"append_prompt":null,"force":true,"model":"sonnet-4.5-thinking"})"},
           {"GEMINI_3_FLASH", R"({"append_prompt":null,"force":true,"model":"gemini-3-flash"})"},
           {"GROK", R"({"append_prompt":null,"force":true,"model":"grok"})"},
           {"SDD", R"({"append_prompt":null,"sdd":true,"force":true,"model":"auto"})"},
       }},
      {"DROID",
       {
           {"DEFAULT", R"({"append_prompt":null,"autonomy":"skip-permissions-unsafe"})"},
           {"GPT_5_1_CODEX", R"({"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"gpt-5.1-codex"})"},
           {"GPT_5_1", R"({"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"gpt-5.1"})"},
           {"GEMINI_3_PRO",
            R"({"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"gemini-3-pro-preview"})"},
           {"CLAUDE_SONNET_4_5",
            R"({"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"claude-sonnet-4-5-20250929"})"},
           {"CLAUDE_HAIKU_4_5",
            R"({"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"claude-haiku-4-5-20251001"})"},
           {"CLAUDE_OPUS_4_1",
            R"({"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"claude-opus-4-1-20250805"})"},
           {"GLM_4_6", R"({"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"glm-4.6"})"},
           {"SDD", R"({"append_prompt":null,"sdd":true,"autonomy":"skip-permissions-unsafe"})"},
       }},
  };
  for (const auto& [agent, variants] : expected) {
    // The reader wants a JSON string, so dump() adds the quotes: DROID becomes "DROID" with its
    // quotation marks.
    const auto base = utils::json::from_json<BaseCodingAgent>(json(agent).dump());
    ASSERT_TRUE(base);
    const auto& configurations = defaults.executors.at(*base).configurations;
    // Equal sizes, together with the lookup of each expected name below, prove that the two sets
    // of names are the same. A new built-in variant therefore fails here until it is added to the
    // table.
    EXPECT_EQ(configurations.size(), variants.size()) << agent;
    for (const auto& [name, settings] : variants) {
      SCOPED_TRACE(std::string(agent) + " " + name);
      // Checked first because at() throws on a missing name, which would end the test without a
      // clear message.
      ASSERT_TRUE(configurations.contains(name));
      const auto written = utils::json::to_json(configurations.at(name));
      // A variant is written inside an object keyed by its agent, such as {"DROID":{...}}, so the
      // expected settings are wrapped in the same way.
      EXPECT_EQ(written, "{\"" + std::string(agent) + "\":" + settings + "}");
      // Reading the text back must give an equal agent and then the same text again, so saving a
      // profile neither loses nor adds a setting.
      auto again = utils::json::from_json<CodingAgent>(written);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, configurations.at(name));
      EXPECT_EQ(utils::json::to_json(*again), written);
    }
  }
}

}  // namespace
}  // namespace zq::executors::agents::droid
