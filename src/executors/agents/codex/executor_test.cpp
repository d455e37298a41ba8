// The Codex entry points against the fake agent's Codex mode: the prompt
// dispatch with its slash commands, the composed prompt as the app server
// receives it, the static replies, /mcp, the compaction, the review and the
// normalizer start with its plan hand-over.
#include "executors/agents/codex/executor.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "executors/agents/codex/compaction.h"
#include "executors/agents/codex/plan_hand_over.h"
#include "executors/agents/codex/reports.h"
#include "executors/agents/codex/session_handler.h"
#include "tests/support/agent_home.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/process_state.h"
#include "tests/support/test_runtime.h"
#include "utils/async/msg_store.h"
#include "utils/process/process.h"

namespace zq::executors::agents::codex {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Reads until end of file or an error, and both end the loop alike. End of file comes once no
// process holds the write end any more, so the call blocks as long as the child or a descendant
// keeps its stdout open.
std::string entry_read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// What one run leaves behind: its exit result, the events it wrote to its log and what the fake
// agent recorded. `result` stays empty when no exit signal came, and `capture` stays null when the
// capture file was not written.
struct EntryFinished {
  std::optional<ExecutorExitResult> result;
  std::vector<Json> events;  // the "msg" of each event line of the log
  Json capture;

  // Picks the recorded requests of one method, whole and in the order they were received. Needs a
  // written capture: value() throws on a null Json, so a run that starts no app server is checked
  // through `events` or `capture` itself.
  std::vector<Json> sent(const std::string& method) const {
    std::vector<Json> out;
    for (const auto& line : capture.value("stdin_lines", Json::array())) {
      // Each captured line is a string that holds JSON text, hence this second parse. Messages
      // without a method, such as answers, read as "" below and are passed over.
      const Json m = Json::parse(line.get<std::string>());
      if (m.value("method", "") == method) out.push_back(m);
    }
    return out;
  }
  // The texts of the user messages, taken from the first item of each request; further items of a
  // message are not looked at.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& m : sent("sendUserMessage")) out.push_back(m["params"]["items"][0]["data"]["text"]);
    return out;
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.value("type", ""));
    return out;
  }
  // The text of the only agent message or error.
  std::string reply() const {
    // The first match wins, so a run with several such events shows just its earliest one here.
    for (const auto& e : events)
      if (e.value("type", "") == "agent_message" || e.value("type", "") == "error") return e.value("message", "");
    // An empty text also stands for "no such event", which makes a comparison with an expected
    // notice fail as it should.
    return {};
  }
};

// Runs the Codex entry points against a scripted fake agent in temporary directories. config()
// makes a Codex whose command is the fake agent, spawn() starts it with or without a session, and
// finish() collects a run's result, events and capture into an EntryFinished. The runs of one test
// share the home and the worktree, so a first run's rollout file can be resumed by a later one,
// while spawn() clears the capture between runs.
class CodexEntry : public ::testing::Test {
 protected:
  // Builds the configuration through the JSON parser, so a test names just the fields it cares
  // about. The capture action is put before the test's own actions, which gives every scenario a
  // recording.
  Codex config(Json record = Json::object(), const std::vector<Json>& actions = {}) {
    std::vector<std::string> all{Json{{"action", "capture"}, {"path", capture_.string()}}.dump()};
    for (const auto& a : actions) all.push_back(a.dump());
    record["base_command_override"] = test::fake_agent_command(scenario_, all);
    auto parsed = utils::json::from_json<Codex>(record.dump());
    EXPECT_TRUE(parsed);
    // A record that does not parse has already been reported above; the default Codex lets the
    // test run on without reading a value that is not there.
    return parsed.value_or(Codex{});
  }
  // The repository name "repo" matches the directory that `worktree_` creates, and "English" is
  // the language the compaction tests pass when they compute the expected settings. The plan table
  // is the fixture's own, so a test can look into it.
  ExecutionEnv env() const {
    ExecutionEnv e(RepoContext{workspace_, {"repo"}}, false, "", "English");
    e.plan_hand_overs = hand_overs_;
    return e;
  }

  // Runs until the exit signal, then stops the child's group as the exit monitor does.
  EntryFinished finish(std::expected<SpawnedChild, ExecutorError> spawned,
                  const std::function<void(SpawnedChild&)>& meanwhile = {}) {
    EntryFinished finished;
    // The text after << is evaluated only when the expectation fails, so error() is not called on
    // a spawn that succeeded.
    EXPECT_TRUE(spawned) << spawned.error().to_string();
    if (!spawned) return finished;
    std::string log;
    // The log is drained from the start on its own thread: a child that writes more than the pipe
    // holds would otherwise block and not reach its exit signal.
    std::thread reader([&] { log = entry_read_all(spawned->child.stdout_fd()); });
    // Runs on the test's thread while the child is live and its log is being read, before the exit
    // signal is awaited. This is where a test can cancel the run.
    if (meanwhile) meanwhile(*spawned);
    auto result = asio::co_spawn(test::test_runtime().executor(), spawned->exit_signal->receive(), asio::use_future);
    // The time limit turns a hanging run into a test failure; `result` then stays empty and
    // compares unequal to both Success and Failure.
    if (result.wait_for(60s) == std::future_status::ready)
      finished.result = result.get();
    else
      ADD_FAILURE() << "no exit result";
    (void)utils::kill_process_group(spawned->child, {100ms, 2000ms});
    // Must come after the group is stopped: the reader returns once the write ends of the pipe are
    // closed, so joining a thread whose child still lives would wait for as long as that child
    // does.
    reader.join();
    // Takes complete lines only. For "a\nb" the loop yields "a" and drops "b", because no newline
    // follows it.
    for (std::size_t start = 0, at; (at = log.find('\n', start)) != std::string::npos; start = at + 1) {
      // The last argument turns parse exceptions off: a line that is not JSON becomes a discarded
      // value, which is no object and so is skipped by the next check.
      const Json line = Json::parse(log.substr(start, at - start), nullptr, false);
      if (line.is_object() && line.value("method", "") == "codex/event") finished.events.push_back(line["params"]["msg"]);
    }
    // Read after the process group was stopped, so the fake agent is no longer writing the file.
    if (fs::exists(capture_)) finished.capture = Json::parse(std::ifstream(capture_));
    return finished;
  }
  EntryFinished spawn(const Codex& codex, const std::string& prompt, std::optional<std::string> session_id = {}) {
    // Without this, a run that starts no app server would show the capture of the run before it,
    // and a check for a null capture would fail.
    fs::remove(capture_);
    if (session_id) return finish(test::on_test_runtime(codex.spawn_follow_up(worktree_, prompt, *session_id, "m-1", env())));
    return finish(test::on_test_runtime(codex.spawn(worktree_, prompt, env())));
  }
  // A first run's session: its rollout file under the Codex home.
  std::string first_session() {
    // An ordinary run with an empty scenario; the file it leaves is what the follow-up tests
    // resume, report on or compact.
    const auto finished = spawn(config(), "Start.");
    const auto opened = finished.sent("newConversation");
    EXPECT_EQ(opened.size(), 1u);
    // Directory order is unspecified, so front() names a definite session only while the home
    // holds a single rollout file. Call this before other runs that start a conversation. An empty
    // string means that no file was written.
    return rollout_ids().empty() ? "" : rollout_ids().front();
  }
  std::vector<std::string> rollout_ids() const {
    std::vector<std::string> ids;
    if (fs::exists(home_.path() / ".codex"))
      for (const auto& entry : fs::recursive_directory_iterator(home_.path() / ".codex")) {
        const std::string name = entry.path().filename().string();
        // The id is the 36 characters before the 6 of ".jsonl", hence 36 + 6 = 42 from the end. A
        // name ending in "0195c2a4-0000-7000-8000-000000000000.jsonl" gives that id without the
        // extension. Names have to be at least 42 characters long.
        if (entry.is_regular_file() && name.ends_with(".jsonl")) ids.push_back(name.substr(name.size() - 42, 36));
      }
    return ids;
  }

  test::AgentHome home_;
  test::TempDir dir_;
  fs::path workspace_ = dir_ / "ws";
  // Members are initialised in the order of declaration, so `dir_` and `workspace_` have to stand
  // above this one. The initialiser also creates the directory, which makes it exist before the
  // first test line runs.
  fs::path worktree_ = [this] {
    fs::create_directories(workspace_ / "repo");
    return workspace_ / "repo";
  }();
  fs::path scenario_ = dir_ / "scenario.jsonl";
  fs::path capture_ = dir_ / "capture.json";
  // Shared by env() and, in the plan test, by the Codex itself: both have to see the same table
  // for a hand-over to be found.
  std::shared_ptr<PlanHandOvers> hand_overs_ = std::make_shared<PlanHandOvers>();
};

TEST(CodexSlashCommands, ReadsTheFourCommandsAndNothingElse) {
  using C = std::optional<CodexSlashCommand>;
  // The cases fix the rules of the parser: blanks around the prompt and the case of the name don't
  // matter, and the name must directly follow the slash. Words after /status or /mcp are dropped,
  // while /compact keeps them trimmed, so "/compact  keep the API notes  " yields "keep the API
  // notes" and bare blanks yield no instructions.
  const std::pair<std::string, C> cases[] = {
      {"/STATUS", slash::Status{}},
      {"   /status  ", slash::Status{}},
      {"/status with words", slash::Status{}},
      {"/init", slash::Init{}},
      {"/mcp list", slash::Mcp{}},
      {"/compact", slash::Compact{}},
      {"/compact    ", slash::Compact{}},
      {"/compact  keep the API notes  ", slash::Compact{"keep the API notes"}},
      {"/", std::nullopt},
      {"/ status", std::nullopt},
      {"/plan do it", std::nullopt},
      {"/review", std::nullopt},
      {"status", std::nullopt},
  };
  for (const auto& [prompt, expected] : cases) EXPECT_EQ(CodexSlashCommand::parse(prompt), expected) << prompt;
}

TEST(CodexSlashCommands, TheTableAndThePlanRules) {
  std::vector<std::string> names;
  // The table offers "plan" although the parser returns nothing for "/plan do it": that prompt
  // goes on as an ordinary message instead of being answered here.
  for (const auto& c : codex_slash_commands()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"plan", "compact", "init", "status", "mcp"}));
  // Pins the length of the rules, so an accidental edit of the text shows up even though the other
  // tests build their expectation from the same constant.
  EXPECT_EQ(kPlanModeRules.size(), 399u);
  auto stream = test::on_test_runtime(Codex{}.available_slash_commands("/nowhere"));
  ASSERT_TRUE(stream);
  auto patch = test::on_test_runtime((*stream)->next());
  ASSERT_TRUE(patch);
  EXPECT_EQ(*patch->operations, *logs::slash_commands(codex_slash_commands(), false, std::nullopt).operations);
  // The stream ends after its single patch, so a reader that waits for more is released.
  EXPECT_FALSE(test::on_test_runtime((*stream)->next()));
}

TEST_F(CodexEntry, TheComposedPromptReachesTheAppServer) {
  // Gives the detection a project with test and lint scripts to find; the verification block in
  // the expected texts depends on it.
  std::ofstream(worktree_ / "package.json") << R"({"scripts":{"test":"jest","lint":"eslint ."}})";
  const std::string verification_head = "\n\n[Closed-Loop Verification — Auto-Detected]\n";
  const std::string plan_head = "/plan " + std::string(kPlanModeRules) + "\n\n";
  // The appended text is joined as it is, so its own leading blank separates it: "Fix it." and "
  // Then test." give "Fix it. Then test.". The plan rules go in front in plan mode, but any
  // leading slash suppresses them, even "/ word", which is no command.
  const struct {
    bool plan;
    std::string prompt;
    std::string starts;
  } cases[] = {
      {false, "Fix it.", "Fix it. Then test." + verification_head},
      {true, "Fix it.", plan_head + "Fix it. Then test." + verification_head},
      {true, "/plan Fix it.", "/plan Fix it. Then test." + verification_head},
      {true, "/ word", "/ word Then test." + verification_head},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    const auto finished = spawn(config({{"plan", c.plan}, {"append_prompt", " Then test."}}), c.prompt);
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    ASSERT_EQ(finished.messages().size(), 1u);
    EXPECT_TRUE(finished.messages()[0].starts_with(c.starts)) << finished.messages()[0];
    // The expected start ends with the block's heading, so a longer message shows that the heading
    // has content below it.
    EXPECT_GT(finished.messages()[0].size(), c.starts.size());
  }
}

TEST_F(CodexEntry, InitWritesTheGuideOnlyWhenThereIsNone) {
  const std::string notice = "`AGENTS.md` already exists. Skipping `/init` to avoid overwriting it.";
  std::ofstream(worktree_ / "AGENTS.md") << "# guide\n";
  auto finished = spawn(config(), "/init");
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.types(), std::vector<std::string>{"agent_message"});
  EXPECT_EQ(finished.reply(), notice);
  EXPECT_TRUE(finished.capture.is_null());  // no app server started

  fs::remove(worktree_ / "AGENTS.md");
  // A directory of that name counts as an existing guide too and gives the same notice.
  fs::create_directory(worktree_ / "AGENTS.md");
  EXPECT_EQ(spawn(config(), "/init").reply(), notice);
  fs::remove(worktree_ / "AGENTS.md");

  // With no guide in the way, /init is no static reply: its prompt is sent as the user message of
  // a new conversation.
  finished = spawn(config(), "/init");
  ASSERT_EQ(finished.messages().size(), 1u);
  EXPECT_TRUE(finished.messages()[0].starts_with(std::string(kInitPrompt)));
  EXPECT_EQ(finished.sent("newConversation").size(), 1u);

  // The two earlier /init runs started no app server, so the one rollout file belongs to the run
  // just made.
  const auto session = rollout_ids().front();
  finished = spawn(config(), "/init", session);
  ASSERT_EQ(finished.messages().size(), 1u);
  EXPECT_TRUE(finished.messages()[0].starts_with(std::string(kInitPrompt)));
  EXPECT_EQ(finished.sent("resumeConversation").size(), 1u);
}

TEST_F(CodexEntry, CompactWithoutASessionAnswersWithANotice) {
  // Instructions make no difference when there is no session, and the missing session is a notice,
  // not a failure.
  for (const std::string prompt : {"/compact", "/compact keep it short"}) {
    const auto finished = spawn(config(), prompt);
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    EXPECT_EQ(finished.reply(), "_No active session to compact._");
  }
}

TEST_F(CodexEntry, StatusReportsTheConfigurationOrTheSessionsLastTurn) {
  auto finished = spawn(config(), "/status");
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // An unset model is shown as `unknown`, whereas unset approvals and sandbox lose their lines
  // altogether.
  EXPECT_EQ(finished.reply(),
            "# Session Status\n\n## Configuration\n- **Model**: `unknown`\n\n## Token Usage\n_Token usage unavailable_");
  finished = spawn(config({{"model", "m1"}, {"ask_for_approval", "unless-trusted"}, {"sandbox", "auto"}}), "/status");
  EXPECT_EQ(finished.reply(),
            "# Session Status\n\n## Configuration\n- **Model**: `m1`\n- **Approvals**: `unless-trusted`\n"
            "- **Sandbox**: `auto`\n\n## Token Usage\n_Token usage unavailable_");

  // The fake's rollout: a turn context, a token count with usage, then one without.
  const auto session = first_session();
  // The configuration says "m1" but the report shows "fake-model": with a session, the last
  // recorded turn takes precedence. The total is input plus output, 1200 + 300 = 1500; reasoning
  // and cached tokens are listed without being added.
  finished = spawn(config({{"model", "m1"}}), "/status", session);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.reply(),
            "# Session Status\n\n## Configuration\n- **Model**: `fake-model`\n- **Approvals**: `untrusted`\n"
            "- **Sandbox**: `workspace-write`\n- **Reasoning**: effort: medium summary: auto\n\n## Token Usage\n"
            "**Total**: `1500`\n  - Input: `1200` | Output: `300` | Reasoning: `40` | Cached: `200`\n\n"
            "**Last Turn**: `1500`\n  - Input: `1200` | Output: `300` | Reasoning: `40` | Cached: `200`\n\n"
            "**Context Window**: `272000`");

  // No rollout file has this id. The reply is an error event, yet the run ends as a Success
  // because the reply itself was written; a failed compaction ends as a Failure instead.
  finished = spawn(config(), "/status", "0195c2a4-0000-7000-8000-000000000000");
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.types(), std::vector<std::string>{"error"});
  EXPECT_TRUE(finished.reply().starts_with("Status unavailable: I/O error: ")) << finished.reply();
}

TEST(CodexReports, TokenUsageWithoutAWindowAndARolloutOfOddLines) {
  // The fields are input, cached, output, reasoning and total, which is not the order they are
  // printed in: {1, 2, 3, 4, 10} prints input 1, output 3, reasoning 4, cached 2. Without a window
  // the closing "Context Window" line is left out.
  const TokenUsageInfo usage{{1, 2, 3, 4, 10}, {5, 0, 1, 0, 6}, std::nullopt};
  EXPECT_EQ(format_token_usage(usage),
            (std::vector<std::string>{"**Total**: `10`", "  - Input: `1` | Output: `3` | Reasoning: `4` | Cached: `2`", "",
                                      "**Last Turn**: `6`", "  - Input: `5` | Output: `1` | Reasoning: `0` | Cached: `0`"}));
  test::TempDir dir;
  // Four lines, of which "not json" is skipped without an error, leaving three items. The stream
  // is a temporary, so the file is flushed and closed at the end of this statement, before it is
  // read.
  std::ofstream(dir / "r.jsonl")
      << R"({"type":"turn_context","payload":{"model":"a","approval_policy":"never","sandbox_policy":{"mode":"read-only"},"summary":"none"}})"
      << "\nnot json\n"
      << R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":7},"last_token_usage":{"total_tokens":7}}}})"
      << "\n"
      << R"({"type":"event_msg","payload":{"type":"token_count"}})" << "\n";
  const auto items = read_rollout_items(dir / "r.jsonl");
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 3u);
  const auto turn = latest_turn_context(*items);
  ASSERT_TRUE(turn);
  // The policy is recorded as an object, and the report keeps just its mode. The effort, which the
  // line lacks, stays empty rather than becoming a default.
  EXPECT_EQ(turn->sandbox_policy, "read-only");
  EXPECT_FALSE(turn->effort);
  ASSERT_TRUE(latest_token_usage(*items));
  // The newest token count carries no usage, so the search goes back to the one before it, with
  // its 7 tokens.
  EXPECT_EQ(latest_token_usage(*items)->total_token_usage.total_tokens, 7u);
  EXPECT_FALSE(read_rollout_items(dir / "missing.jsonl"));
}

TEST_F(CodexEntry, McpListsEveryPageAndEnds) {
  auto finished = spawn(config(), "/mcp");
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.reply(), "_No MCP servers configured._");
  EXPECT_TRUE(finished.sent("newConversation").empty());

  // Two pages, one server on the first and two on the second, which must come out as a single list
  // of three. Names within a server are sorted by byte value, so capitals come first: "search",
  // "Fetch", "add" is printed as `Fetch`, `add`, `search`.
  const Json pages = Json::array(
      {Json::array({{{"name", "docs"},
                     {"tools", {{"search", Json::object()}, {"Fetch", Json::object()}, {"add", Json::object()}}},
                     {"resources", {{{"name", "b"}}, {{"name", "A"}}}},
                     {"authStatus", "oAuth"}}}),
       Json::array({{{"name", "bare"}, {"tools", Json::object()}, {"authStatus", "notLoggedIn"}},
                    {{"name", "tpl"},
                     {"tools", Json::object()},
                     {"resourceTemplates", {{{"name", "t"}}}},
                     {"authStatus", "bearerToken"}}})});
  finished = spawn(config({}, {{{"action", "mcp_servers"}, {"pages", pages}}}), "/mcp");
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.reply(),
            "# MCP Servers (3)\n\n## docs\n- **Auth**: `oauth`\n- **Tools**: `Fetch`, `add`, `search`\n"
            "- **Resources**: `A`, `b`\n\n## bare\n- **Auth**: `not logged in`\n- **Tools**: _none_\n\n"
            "## tpl\n- **Auth**: `bearer token`\n- **Tools**: _none_\n- **Resource Templates**: `t`\n");
  // Two requests for two pages: the first has a null cursor, the second the cursor "1" that leads
  // to the next page, and no third follows the last page.
  const auto lists = finished.sent("mcpServerStatus/list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]["params"], (Json{{"cursor", nullptr}, {"limit", nullptr}}));
  EXPECT_EQ(lists[1]["params"], (Json{{"cursor", "1"}, {"limit", nullptr}}));
}

// A null or a number where a text was expected reads as no text; the run
// goes on to its end instead of hanging on the exception.
TEST_F(CodexEntry, AMemberOfAnotherTypeReadsAsMissing) {
  // The null name leaves an empty heading and the numeric status reads as `unsupported`; the
  // server is still counted and listed.
  const Json pages = Json::array({Json::array({{{"name", nullptr}, {"tools", Json::object()}, {"authStatus", 7}}})});
  auto finished = spawn(config({}, {{{"action", "mcp_servers"}, {"pages", pages}}}), "/mcp");
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.reply(), "# MCP Servers (1)\n\n## \n- **Auth**: `unsupported`\n- **Tools**: _none_\n");

  const auto session = first_session();
  const Json odd{{"method", "codex/event/odd"}, {"params", {{"msg", {{"type", nullptr}, {"n", 1}}}}}};
  finished = spawn(config({}, {{{"action", "compaction"}, {"events", {{{"line", odd}}}}}}), "/compact", session);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // The odd event passes through unchanged ahead of the two that end a compaction. The events are
  // compared directly because types() would throw: value() falls back to its default for a missing
  // member, not for a null one.
  ASSERT_EQ(finished.events.size(), 3u);
  EXPECT_EQ(finished.events[0], odd["params"]["msg"]);
}

// Events sent before the compaction request is answered are more than the
// engine's channel holds: they are taken while the answer is awaited.
TEST_F(CodexEntry, EventsBeforeTheCompactionsAnswerAreAllKept) {
  const auto session = first_session();
  const auto finished = spawn(config({}, {{{"action", "compaction"}, {"before_answer", 200}}}), "/compact", session);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // All 200 early events must arrive, in order and ahead of the two closing ones, 202 in total.
  std::vector<std::string> types(200, "agent_reasoning_delta");
  types.insert(types.end(), {"context_compacted", "task_complete"});
  EXPECT_EQ(finished.types(), types);
}

TEST_F(CodexEntry, CompactionWritesItsTurnAndResumesTheSessionsOwnFile) {
  const auto session = first_session();
  // An error event in the middle of the turn is passed on but does not end it: the compaction
  // still completes and the run is a Success.
  const Json mid_error{{"type", "error"}, {"msg", {{"message", "slow down"}}}};
  // The configuration also sets `sdd` and a default compact prompt, which the expected settings
  // below are computed without. Equality therefore shows that neither reaches the overrides and
  // that the instructions typed after /compact replace the default.
  auto finished = spawn(config({{"sdd", true}, {"developer_instructions", "Be kind."}, {"compact_prompt", "Default."}},
                               {{{"action", "compaction"}, {"events", {mid_error}}}}),
                        "/compact  keep the API notes ", session);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.types(), (std::vector<std::string>{"error", "context_compacted", "task_complete"}));
  const auto resumed = finished.sent("resumeConversation");
  ASSERT_EQ(resumed.size(), 1u);
  const auto& overrides = resumed[0]["params"]["overrides"];
  const auto expected = compaction_settings(config({{"developer_instructions", "Be kind."}}), worktree_,
                                            "keep the API notes", "English");
  EXPECT_EQ(overrides, expected.to_json().get());
  // With no sandbox configured, the compaction gets a writable workspace together with approvals
  // on request; the read-only case at the end shows the counterpart.
  EXPECT_EQ(overrides["sandbox"], "workspace-write");
  EXPECT_EQ(overrides["approvalPolicy"], "on-request");
  EXPECT_EQ(expected.developer_instructions,
            compose_codex_developer_instructions(std::string("Be kind."), "English"));
  EXPECT_EQ(expected.compact_prompt, compose_codex_compact_prompt(std::string("keep the API notes"), "English"));
  EXPECT_TRUE(resumed[0]["params"]["path"].get<std::string>().ends_with(session + ".jsonl"));
  const auto compact = finished.sent("thread/compact/start");
  ASSERT_EQ(compact.size(), 1u);
  EXPECT_EQ(compact[0]["params"]["threadId"], session);
  // Still the one id: the compaction goes on in the session's own rollout file and opens no second
  // one.
  EXPECT_EQ(rollout_ids(), std::vector<std::string>{session});

  // A configured sandbox is kept, and no approval policy is added for it.
  const auto read_only = compaction_settings(config({{"sandbox", "read-only"}}), worktree_, std::nullopt, "English");
  EXPECT_EQ(read_only.sandbox, "read-only");
  EXPECT_FALSE(read_only.approval_policy);
}

TEST_F(CodexEntry, CompactionInTheCurrentProtocolResumesTheThreadAndReadsItsItems) {
  // The version action makes the fake agent report this version, which selects the thread-based
  // protocol. Both runs need it, since each config() call brings its own list of actions.
  const Json current{{"action", "version"}, {"version", "0.169.0"}};
  const auto started = spawn(config({}, {current}), "Start.");
  ASSERT_EQ(started.result, ExecutorExitResult::Success);
  ASSERT_EQ(rollout_ids().size(), 1u);
  const std::string session = rollout_ids().front();
  // In this protocol the error arrives as a notification of its own shape. It is translated to the
  // same "error" event as before, and even with `willRetry` false it doesn't end the compaction.
  const Json warning{{"method", "error"},
                     {"params", {{"willRetry", false}, {"error", {{"message", "slow down"}, {"codexErrorInfo", nullptr}}}}}};
  const auto finished = spawn(config({}, {current, {{"action", "compaction"}, {"events", {warning}}, {"before_answer", 100}}}),
                              "/compact keep the API notes", session);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  std::vector<std::string> types(100, "agent_reasoning_delta");
  types.insert(types.end(), {"error", "context_compacted", "task_complete"});
  EXPECT_EQ(finished.types(), types);
  EXPECT_TRUE(finished.sent("resumeConversation").empty());
  const auto resumed = finished.sent("thread/resume");
  ASSERT_EQ(resumed.size(), 1u);
  // The thread is resumed by its id here, where the other protocol passes the path of the rollout
  // file.
  EXPECT_EQ(resumed[0]["params"]["threadId"], session);
  EXPECT_EQ(resumed[0]["params"]["config"]["compact_prompt"], "keep the API notes");
  const auto compact = finished.sent("thread/compact/start");
  ASSERT_EQ(compact.size(), 1u);
  EXPECT_EQ(compact[0]["params"]["threadId"], session);
}

TEST_F(CodexEntry, CompactionFailuresEndTheRunWithOneErrorEvent) {
  const auto session = first_session();
  // Three places to fail: before the resume, as no rollout has the id; during the turn, when the
  // stream ends without completion; and at the request, which is refused. Events already passed on
  // stay in the log, so the early end shows "agent_message" and then the error.
  const struct {
    std::string name;
    std::vector<Json> actions;
    std::string session;
    std::vector<std::string> types;
  } cases[] = {
      {"missing rollout", {}, "0195c2a4-0000-7000-8000-000000000000", {"error"}},
      {"early end",
       {{{"action", "compaction"}, {"events", {{{"type", "agent_message"}, {"msg", {{"message", "half"}}}}}},
         {"complete", false}}},
       session,
       {"agent_message", "error"}},
      {"refused", {{{"action", "error_answer"}, {"method", "thread/compact/start"}, {"message", "no"}}}, session,
       {"error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto finished = spawn(config({}, c.actions), "/compact", c.session);
    // Unlike /status, writing the error event does not make the run a Success: the exit result
    // reports the compaction itself.
    EXPECT_EQ(finished.result, ExecutorExitResult::Failure);
    EXPECT_EQ(finished.types(), c.types);
    EXPECT_TRUE(finished.events.back().value("message", "").starts_with("Compact failed: I/O error: "))
        << finished.events.back();
  }
}

TEST_F(CodexEntry, AStoppedCompactionEndsAsASuccessAndLeavesNoProcess) {
  const auto session = first_session();
  const auto pid_file = dir_ / "grandchild.pid";
  // The scenario starts a grandchild that writes its process id to a file, then leaves the
  // compaction hanging, so the run can end only through the cancel below.
  const Codex codex = config({}, {{{"action", "grandchild"}, {"pid_file", pid_file.string()}},
                                  {{"action", "compaction"}, {"events", Json::array()}, {"hang", true}}});
  // spawn() is bypassed because finish() needs the hook, so the old capture has to be removed
  // here; otherwise the polling would read the first session's recording.
  fs::remove(capture_);
  const auto finished = finish(test::on_test_runtime(codex.spawn_follow_up(worktree_, "/compact", session, std::nullopt, env())),
                               [&](SpawnedChild& child) {
                                 // Waits until the compaction request has been recorded, so that
                                 // the cancel hits a turn under way and not a run still starting.
                                 // The file may be read half-written; parsing without exceptions
                                 // turns that into a value that is no object, and the loop tries
                                 // again.
                                 for (;;) {
                                   const Json capture =
                                       fs::exists(capture_) ? Json::parse(std::ifstream(capture_), nullptr, false) : Json();
                                   if (capture.is_object() &&
                                       !EntryFinished{{}, {}, capture}.sent("thread/compact/start").empty())
                                     break;
                                   std::this_thread::sleep_for(10ms);
                                 }
                                 ASSERT_TRUE(child.cancel);
                                 child.cancel->cancel();
                               });
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // A stop is no failure, so unlike the cases above it leaves no error event.
  EXPECT_TRUE(finished.events.empty());
  // The engine's app server was stopped with its whole group.
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  // Zero remains if the file is missing or empty; the check keeps the next line from asking about
  // process 0.
  ASSERT_GT(grandchild, 0);
  // Waits zero milliseconds: the grandchild has to be gone by the time the run has finished.
  EXPECT_TRUE(test::process_ended(grandchild, std::chrono::milliseconds(0)));
}

TEST_F(CodexEntry, AReviewStartsWithItsPromptAsTheCustomTarget) {
  const auto session = first_session();
  // finish() is called directly here too, so the first session's capture is cleared by hand.
  fs::remove(capture_);
  const auto finished = finish(test::on_test_runtime(config().spawn_review(worktree_, "Check it.", session, env())));
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  const auto started = finished.sent("review/start");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["params"]["target"], (Json{{"type", "custom"}, {"instructions", "Check it."}}));
  // The prompt travels in the review's target alone; no user message is sent besides it.
  EXPECT_TRUE(finished.messages().empty());
  EXPECT_EQ(finished.sent("resumeConversation").size(), 1u);
}

TEST_F(CodexEntry, OnlyTheFirstNormalizerOfALiveRunGetsThePlanChannel) {
  auto [sender, receiver] = plan_channel();
  auto slot = std::make_shared<PendingPlanSlot>();
  // The table is keyed by the worktree, the same path that is given to normalize_logs() below.
  hand_overs_->put(worktree_, PlanHandOver{slot, std::make_shared<PlanSender>(std::move(sender))});
  Codex codex = config();
  codex.plan_hand_overs.table = hand_overs_;
  // Each store shows one plan; the normalizers run to their stores' end on `io`.
  asio::io_context io;
  const auto showing_plan = [](const std::string& explanation) {
    auto store = utils::MsgStore::create();
    const Json plan{{"type", "plan_update"},
                    {"explanation", explanation},
                    {"plan", {{{"step", "Do"}, {"status", "pending"}}}}};
    // One complete log line in the form of the agent's event output; the newline ends it for a
    // reader that works by lines.
    store->push(utils::LogMsg::stdout_text(
        Json{{"method", "codex/event/plan_update"}, {"params", {{"msg", plan}}}}.dump() + "\n"));
    return store;
  };

  auto replay = showing_plan("replayed");
  // Finished before the normalizer starts, which is what marks this store as a replay.
  replay->push(utils::LogMsg::finished());
  codex.normalize_logs(replay, worktree_, io.get_executor());
  EXPECT_EQ(hand_overs_->size(), 1u);  // a finished store takes nothing

  auto live = showing_plan("live");
  codex.normalize_logs(live, worktree_, io.get_executor());
  EXPECT_EQ(hand_overs_->size(), 0u);
  auto second = showing_plan("second");
  codex.normalize_logs(second, worktree_, io.get_executor());  // a private slot
  // take() finds nothing for the worktree: the live run has used up the single entry, and the
  // second normalizer put none back.
  EXPECT_FALSE(hand_overs_->take(worktree_));
  // Both stores must end before run(), which returns once no work is left; a normalizer waiting on
  // an open store would keep it going.
  live->push(utils::LogMsg::finished());
  second->push(utils::LogMsg::finished());
  io.run();

  // Only the live run's plan reached the session's slot and gate.
  ASSERT_TRUE(slot->plan);
  // The explanation comes first, then a blank line and the steps as a checklist, with a pending
  // step as "- [ ]".
  EXPECT_EQ(slot->plan->plan, "live\n\n- [ ] Do");
  const auto published = receiver.try_receive();
  ASSERT_TRUE(published);
  EXPECT_EQ(*published, *slot->plan);
  // A single plan was published, so neither the replayed nor the second one reached the channel.
  EXPECT_FALSE(receiver.try_receive());
}

}  // namespace
}  // namespace zq::executors::agents::codex
