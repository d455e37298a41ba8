// ACP runs of the three agents against the fake agent in its ACP mode: the
// real records, command building, harness, peer and client, with a recording
// approval service in place of the user where a test needs one.
#include "executors/agents/acp/harness.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "executors/approvals/executor_approval_service.h"
#include "executors/coding_agent.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_approvals.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/process/shell_words.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::acp {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Status = utils::ApprovalStatus;
using namespace std::chrono_literals;

using test::RecordingApprovals;

// What one run left behind, filled by AcpRun::run after the agent ended. The helpers filter the
// log lines and the messages so that a test can compare plain lists.
struct AcpFinished {
  std::optional<ExecutorExitResult> result;  // nothing: the run sent none
  std::vector<Json> log;
  // The fake agent's own record of its start and input: its arguments, directory, chosen
  // environment variables and the lines it read.
  Json capture;
  std::vector<Json> messages;  // what the harness wrote to the agent, parsed, in order

  // An empty method selects all messages. An answer has no method member and reads as "", so it
  // appears in the unfiltered list but not under a name.
  std::vector<Json> received(const std::string& method = {}) const {
    std::vector<Json> out;
    for (const auto& m : messages)
      if (method.empty() || m.value("method", "") == method) out.push_back(m);
    return out;
  }
  // Requests and notifications carry a method, answers do not, so this is the order of what the
  // harness sent on its own account.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& m : received())
      if (m.contains("method")) out.push_back(m["method"]);
    return out;
  }
  // The answers to the agent's own requests.
  std::vector<Json> answers() const {
    std::vector<Json> out;
    for (const auto& m : received())
      if (!m.contains("method")) out.push_back(m);
    return out;
  }
  // The harness sends a prompt as a single text block, so block 0 holds the whole text.
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    for (const auto& m : received("session/prompt")) out.push_back(m["params"]["prompt"][0]["text"]);
    return out;
  }
  // A log line is an object with the event's kind as its key: {"Done": ...} gives "Done".
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& line : log) out.push_back(line.begin().key());
    return out;
  }
  // Gives the payloads without the kind, in log order.
  std::vector<Json> of_kind(const std::string& kind) const {
    std::vector<Json> out;
    for (const auto& line : log)
      if (line.contains(kind)) out.push_back(line[kind]);
    return out;
  }
};

// Members of the second argument are merged into the turn beside its steps. Passing {"error":
// {...}} makes the prompt's answer an error; by default the turn ends with "end_turn".
Json acp_turn(std::vector<Json> steps, Json end = Json::object()) {
  Json turn{{"action", "turn"}, {"steps", std::move(steps)}};
  for (auto& [key, value] : end.items()) turn[key] = value;
  return turn;
}

// Shows up in the log as a Message and in the history as an assistant line.
Json acp_chunk(const std::string& text) {
  return Json{{"action", "update"},
              {"update", {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}}}};
}

// Without options the fake offers its own, whose ids the tests see as "allow" and "reject".
// Without a title the member is left out, which tests the fallback tool name.
Json acp_permission(const std::string& id, std::optional<std::string> title = "rm -rf build",
                    std::optional<Json> options = std::nullopt) {
  Json tool_call{{"toolCallId", id}, {"kind", "execute"}};
  if (title) tool_call["title"] = *title;
  Json step{{"action", "permission"}, {"tool_call", tool_call}};
  if (options) step["options"] = *options;
  return step;
}

Json acp_selected(const Json& answer) { return answer["result"]["outcome"]; }

// A file edit the fake runs as the program `as` does (asked or not by its
// approval mode and folder trust).
Json acp_edit(const std::string& as, const std::string& id, const std::string& path) {
  // The content names the imitated program, so a test can tell from the file that this edit really
  // ran.
  return Json{{"action", "edit"},
              {"as", as},
              {"tool_call", {{"toolCallId", id}, {"title", "Write " + path}, {"kind", "edit"}}},
              {"path", path},
              {"content", "edited by " + as}};
}

// Gives a test its own home directory, worktree and scenario file. A test describes the agent's
// behaviour with agent(), starts it with run(), and checks the returned record, the history files
// and the worktree. Several runs in one test share the home and worktree, which the follow-up
// tests rely on.
class AcpRun : public ::testing::Test {
 protected:
  // The agent's record with the fake as its command and the scenario in its environment.
  CodingAgent agent(const std::string& key, std::vector<Json> actions, Json record = Json::object()) {
    std::ofstream out(scenario_);
    // The capture action goes in first, so recording is set up before the test's own actions.
    out << Json{{"action", "capture"}, {"path", capture_.string()}, {"env", capture_env_}}.dump() << '\n';
    for (const auto& a : actions) out << a.dump() << '\n';
    // Quoted because the override is read as a command line; a path with a space would otherwise
    // fall apart into two words.
    record["base_command_override"] = *utils::shell_quote(test::fake_agent_path().string());
    // Added to the variables a test may have set in the record, so the scenario reaches the fake
    // the way a profile's variables do.
    record["env"]["FAKE_AGENT_SCENARIO"] = scenario_.string();
    // Goes through the JSON reader under the agent's key, so a record with a wrong member shows up
    // here and not in the run.
    auto parsed = utils::json::from_json<CodingAgent>(Json{{key, record}}.dump());
    EXPECT_TRUE(parsed) << parsed.error().to_string();
    return parsed.value_or(CodingAgent{});
  }

  // The reminder is off by default; with it off, uncommitted work causes no second prompt.
  ExecutionEnv env(bool commit_reminder = false) const {
    return ExecutionEnv(RepoContext{dir_ / "ws", {"repo"}}, commit_reminder, "Please commit.", "English");
  }

  // Starts the agent, reads its streams to the end, waits for the exit result and then for the
  // process, and only then parses what was recorded. The meanwhile callback runs on the test's
  // thread while the session is active, so it can cancel the run or release a waiting agent.
  AcpFinished run(CodingAgent coding_agent, std::string prompt = "Fix it.",
                  std::optional<std::string> session_id = std::nullopt,
                  std::shared_ptr<ExecutorApprovalService> approvals = nullptr,
                  const std::function<void(SpawnedChild&)>& meanwhile = {}, std::optional<ExecutionEnv> run_env = {}) {
    coding_agent.attach_approvals(std::move(approvals));
    // A second run in the same test must not pick up the first one's capture.
    fs::remove(capture_);
    // The coroutine uses the lambda's captures by reference; both the lambda and the locals stay
    // alive because the next statement blocks until it finished.
    auto starting = [&]() -> asio::awaitable<std::optional<std::expected<SpawnedChild, ExecutorError>>> {
      if (session_id)
        co_return co_await coding_agent.spawn_follow_up(worktree_, prompt, *session_id, std::nullopt,
                                                        run_env.value_or(env()));
      co_return co_await coding_agent.spawn(worktree_, prompt, run_env.value_or(env()));
    };
    // The future yields an optional around the start's result; the star takes the result out of
    // it.
    auto spawned = *asio::co_spawn(test::test_runtime().executor(), starting(), asio::use_future).get();
    EXPECT_TRUE(spawned) << spawned.error().to_string();
    if (!spawned) return {};
    std::string log;
    // After the launch this descriptor carries the harness's log, not the agent's raw output. Both
    // streams are read on their own threads so that neither side stalls on a full pipe.
    std::thread log_reader([&] { log = test::read_to_end(spawned->child.stdout_fd()); });
    std::thread err_reader([&] { (void)test::read_to_end(spawned->child.stderr_fd()); });
    if (meanwhile) meanwhile(*spawned);
    auto result = asio::co_spawn(test::test_runtime().executor(), spawned->exit_signal->receive(), asio::use_future);
    AcpFinished finished;
    // A run that sent no result is ready too, with an empty optional. The 60 seconds are for a run
    // that hangs.
    if (result.wait_for(60s) == std::future_status::ready)
      finished.result = result.get();
    else
      ADD_FAILURE() << "the run never ended";
    // The reader returns when the log's writing end is closed, which the harness does on its way
    // out.
    log_reader.join();
    // The harness let go of the agent's input: the agent ends by itself.
    bool exited = false;
    // 3000 rounds of 10 ms give the agent 30 seconds to end before it is killed and the test
    // fails.
    for (int i = 0; i < 3000 && !exited; ++i) {
      exited = spawned->child.try_wait().has_value();
      if (!exited) std::this_thread::sleep_for(10ms);
    }
    if (!exited) {
      ADD_FAILURE() << "the agent outlived its run";
      (void)utils::kill_process_group(spawned->child, {100ms, 2000ms});
    }
    // Joined after the agent ended or was killed, since its error stream stays open until then.
    err_reader.join();
    // Cuts the log at line feeds: in "a\nb\n" the starts are 0, 2 and 4, and the search from 4
    // finds nothing. Text after the last line feed would not be counted as a line.
    for (std::size_t start = 0, at; (at = log.find('\n', start)) != std::string::npos; start = at + 1)
      finished.log.push_back(Json::parse(log.substr(start, at - start)));
    // Read after the process is gone, so the fake has finished writing it.
    if (fs::exists(capture_)) finished.capture = Json::parse(std::ifstream(capture_));
    // The lines are stored as strings, so each is parsed a second time to get the message.
    for (const auto& line : finished.capture.value("stdin_lines", Json::array()))
      finished.messages.push_back(Json::parse(line.get<std::string>()));
    return finished;
  }

  fs::path history(const std::string& ns, const std::string& id) const {
    return dir_ / "home" / ".zelqo" / ns / (id + ".jsonl");
  }
  // A file that does not exist reads as an empty string, so comparing with text also checks that
  // the file is there.
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared first because the members below are initialized from it in order of declaration.
  test::TempDir dir_;
  // The history store is looked up under HOME, so the runs write into the temporary directory and
  // not into the user's own.
  test::ScopedEnv home_env_{"HOME", (dir_ / "home").c_str()};
  // The initializer also creates the directory, so it exists before an agent is started in it.
  fs::path worktree_ = [this] {
    fs::create_directories(dir_ / "ws" / "repo");
    return dir_ / "ws" / "repo";
  }();
  fs::path scenario_ = dir_ / "scenario.jsonl";
  fs::path capture_ = dir_ / "capture.json";
  // The variables the fake copies into its capture; one that is not set is recorded as null.
  Json capture_env_ = Json::array({"NODE_NO_WARNINGS", "NPM_CONFIG_LOGLEVEL", "RUN_VAR", "GEMINI_CLI_TRUST_WORKSPACE"});
};

// Walks through a whole successful run and pins the messages, the log and the history. The agent's
// six steps give five log lines, since an unknown notification is ignored.
TEST_F(AcpRun, AFirstTurnIsLoggedInOrderAndEndsWithSuccessThenCancel) {
  const Json tool_call{{"sessionUpdate", "tool_call"}, {"toolCallId", "t1"}, {"title", "Read a.txt"}, {"kind", "read"}};
  const Json plan{{"sessionUpdate", "plan"}, {"entries", Json::array()}};
  const Json thought{{"sessionUpdate", "agent_thought_chunk"}, {"content", {{"type", "text"}, {"text", "Hmm"}}}};
  const Json mode{{"sessionUpdate", "current_mode_update"}, {"currentModeId", "code"}};
  auto finished = run(agent("GEMINI",
                            {acp_turn({acp_chunk("Hello"), {{"action", "update"}, {"update", thought}},
                                       {{"action", "update"}, {"update", tool_call}},
                                       {{"action", "update"}, {"update", plan}}, {{"action", "update"}, {"update", mode}},
                                       {{"action", "notify"}, {"method", "_x/note"}}})}));
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // The closing cancel is sent even though the turn ended normally.
  EXPECT_EQ(finished.methods(), (std::vector<std::string>{"initialize", "session/new", "session/prompt", "session/cancel"}));
  const auto sent = finished.received();
  // Compared as raw text, so the order of the members and the version member are fixed too, and
  // not just the parsed values.
  EXPECT_EQ(finished.capture["stdin_lines"][0],
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}}})");
  EXPECT_EQ(sent[1]["params"], (Json{{"cwd", worktree_.string()}, {"mcpServers", Json::array()}}));
  EXPECT_EQ(sent[2]["params"], (Json{{"sessionId", "fake-acp-session"}, {"prompt", {{{"type", "text"}, {"text", "Fix it."}}}}}));
  EXPECT_EQ(sent[3]["params"], (Json{{"sessionId", "fake-acp-session"}}));

  // SessionStart stands before User although the user's event was queued first. The mode update
  // has no kind of its own and is logged as Other.
  EXPECT_EQ(finished.kinds(), (std::vector<std::string>{"SessionStart", "User", "Message", "Thought", "ToolCall", "Plan",
                                                        "Other", "Done"}));
  EXPECT_EQ(finished.log[0]["SessionStart"], "fake-acp-session");
  EXPECT_EQ(finished.log[1]["User"], "Fix it.");
  EXPECT_EQ(finished.log[2]["Message"], (Json{{"type", "text"}, {"text", "Hello"}}));
  // The tag that told the update's type is gone from the payload; the log line's key says it
  // instead.
  EXPECT_EQ(finished.log[4]["ToolCall"], (Json{{"toolCallId", "t1"}, {"title", "Read a.txt"}, {"kind", "read"}}));
  EXPECT_EQ(finished.log[6]["Other"]["sessionId"], "fake-acp-session");
  EXPECT_EQ(finished.log[7]["Done"], "\"end_turn\"");

  // Five of the eight log lines are kept here. SessionStart, Other and Done have no history line.
  EXPECT_EQ(read(history("gemini_sessions", "fake-acp-session")),
            "{\"user\":\"Fix it.\"}\n{\"assistant\":\"Hello\"}\n{\"thinking\":\"Hmm\"}\n"
            "{\"ToolCall\":{\"toolCallId\":\"t1\",\"title\":\"Read a.txt\",\"kind\":\"read\"}}\n"
            "{\"Plan\":{\"entries\":[]}}\n");
}

// One variable is overridden by the profile and one by the run, so both layers are seen to win
// over the defaults. The trust variable stays unset for this agent.
TEST_F(AcpRun, TheChildGetsTheQuietVariablesUnderTheRunsAndTheProfilesOwn) {
  auto e = env();
  e.insert("RUN_VAR", "run");
  e.insert("NPM_CONFIG_LOGLEVEL", "warn");
  auto finished = run(agent("QWEN_CODE", {}, {{"env", {{"NODE_NO_WARNINGS", "0"}}}}), "Fix it.", std::nullopt, nullptr,
                      {}, e);
  EXPECT_EQ(finished.capture["env"], (Json{{"NODE_NO_WARNINGS", "0"},
                                           {"NPM_CONFIG_LOGLEVEL", "warn"},
                                           {"RUN_VAR", "run"},
                                           {"GEMINI_CLI_TRUST_WORKSPACE", nullptr}}));
  EXPECT_EQ(finished.capture["cwd"], worktree_.string());
}

// Compares the full argument list in order: the options from the record come before the protocol
// flag, and additional parameters after it.
TEST_F(AcpRun, VariantArgumentsReachTheAgent) {
  struct Case {
    std::string key;
    Json record;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases{
      {"GEMINI", {{"model", "gemini-3-flash-preview"}, {"yolo", true}},
       {"--model", "gemini-3-flash-preview", "--yolo", "--allowed-tools", "run_shell_command", "--experimental-acp"}},
      {"GEMINI", {{"yolo", false}, {"additional_params", {"--debug"}}}, {"--experimental-acp", "--debug"}},
      {"QWEN_CODE", {{"yolo", true}}, {"--yolo", "--acp"}},
      {"COPILOT",
       {{"allow_all_tools", true}, {"model", "gpt-5"}, {"allow_tool", "shell"}, {"deny_tool", "write"},
        {"add_dir", {"/a", "/b"}}, {"disable_mcp_server", {"x"}}},
       {"--allow-all-tools", "--model", "gpt-5", "--allow-tool", "shell", "--deny-tool", "write", "--add-dir", "/a",
        "--add-dir", "/b", "--disable-mcp-server", "x", "--acp"}},
  };
  for (const auto& c : cases) {
    auto finished = run(agent(c.key, {}, c.record));
    std::vector<std::string> argv = finished.capture["argv"];
    // The first argument is the fake's own path and is skipped.
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), c.args) << c.key << " " << c.record.dump();
  }
}

TEST_F(AcpRun, ThePromptCarriesTheSddPrefixAndTheAppendText) {
  auto finished = run(agent("COPILOT", {}, {{"sdd", true}, {"append_prompt", " Be brief."}}));
  ASSERT_EQ(finished.prompts().size(), 1u);
  EXPECT_EQ(finished.prompts()[0], compose_prompt(AppendPrompt{" Be brief."}, true, "Fix it."));
  EXPECT_TRUE(finished.prompts()[0].ends_with("\n\nFix it. Be brief.")) << finished.prompts()[0];
  // The log shows the composed prompt as it was sent, not the short text the test passed in.
  EXPECT_EQ(finished.of_kind("User")[0], finished.prompts()[0]);
}

// Who decides a permission: the service unless Gemini or Qwen Code run with
// "yolo"; Copilot's service decides even with "allow_all_tools".
TEST_F(AcpRun, TheApprovalServiceIsHandedOverUnlessYolo) {
  struct Case {
    std::string key;
    Json record;
    bool asks;
  };
  const std::vector<Case> cases{{"GEMINI", Json::object(), true},   {"GEMINI", {{"yolo", false}}, true},
                                {"GEMINI", {{"yolo", true}}, false}, {"QWEN_CODE", {{"yolo", true}}, false},
                                {"QWEN_CODE", Json::object(), true}, {"COPILOT", {{"allow_all_tools", true}}, true}};
  for (const auto& c : cases) {
    // A new recorder per case, so the count of questions starts at zero.
    auto approvals = std::make_shared<RecordingApprovals>();
    auto finished = run(agent(c.key, {acp_turn({acp_permission("p1")})}, c.record), "Fix it.", std::nullopt, approvals);
    EXPECT_EQ(approvals->asked().size(), c.asks ? 1u : 0u) << c.key << " " << c.record.dump();
    ASSERT_EQ(finished.answers().size(), 1u);
    // The agent hears "allow" whether or not somebody was asked. The two counts around this line
    // are what tell the cases apart.
    EXPECT_EQ(acp_selected(finished.answers()[0]), (Json{{"outcome", "selected"}, {"optionId", "allow"}}));
    EXPECT_EQ(finished.of_kind("ApprovalResponse").size(), c.asks ? 1u : 0u);
  }
}

TEST_F(AcpRun, PermissionsWithAServiceFollowItsAnswers) {
  // Offers neither an "allow_once" nor a "reject_once" choice, so an approval or denial by the
  // service finds no option that fits.
  const Json always_only{{{"optionId", "aa"}, {"name", "Always"}, {"kind", "allow_always"}},
                         {{"optionId", "ra"}, {"name", "Never"}, {"kind", "reject_always"}}};
  // The statuses are used up in the order of the requests: p1 is approved, p2 denied, p3 times
  // out, p4 stays pending, p5 is approved, p6 denied, and p7 is denied with a blank reason.
  auto approvals = std::make_shared<RecordingApprovals>(std::deque<Status>{
      {Status::Kind::approved, std::nullopt}, Status::denied(std::nullopt), {Status::Kind::timed_out, std::nullopt},
      {Status::Kind::pending, std::nullopt}, {Status::Kind::approved, std::nullopt}, Status::denied(std::nullopt),
      Status::denied("   ")});
  auto finished = run(agent("GEMINI", {acp_turn({acp_permission("p1"), acp_permission("p2", std::nullopt),
                                                 acp_permission("p3"), acp_permission("p4"),
                                                 acp_permission("p5", "t", always_only),
                                                 acp_permission("p6", "t", always_only), acp_permission("p7")})}),
                      "Fix it.", std::nullopt, approvals);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  const auto answers = finished.answers();
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(acp_selected(answers[0]), (Json{{"outcome", "selected"}, {"optionId", "allow"}}));
  EXPECT_EQ(acp_selected(answers[1]), (Json{{"outcome", "selected"}, {"optionId", "reject"}}));
  // A timeout and a pending status are both told to the agent as "cancelled", not as a rejection.
  EXPECT_EQ(acp_selected(answers[2]), (Json{{"outcome", "cancelled"}}));
  EXPECT_EQ(acp_selected(answers[3]), (Json{{"outcome", "cancelled"}}));
  // An approval must not be widened to "allow_always", so p5 gets an error. The denial of p6 just
  // becomes "cancelled".
  EXPECT_EQ(answers[4]["error"], (Json{{"code", -32600}, {"message", "Invalid Request"}}));
  EXPECT_EQ(acp_selected(answers[5]), (Json{{"outcome", "cancelled"}}));
  EXPECT_EQ(acp_selected(answers[6]), (Json{{"outcome", "selected"}, {"optionId", "reject"}}));

  const auto asked = approvals->asked();
  ASSERT_EQ(asked.size(), 7u);
  EXPECT_EQ(asked[0], (Json{{"tool", "rm -rf build"},
                            {"input", {{"tool_call", {{"toolCallId", "p1"}, {"kind", "execute"}, {"title", "rm -rf build"}}}}},
                            {"id", "p1"}}));
  // The second request came without a title, and the service is shown the word "tool".
  EXPECT_EQ(asked[1]["tool"], "tool");
  // No response event for the approval that found no "allow_once"; a blank reason
  // queues nothing and cancels nothing.
  const auto responses = finished.of_kind("ApprovalResponse");
  std::vector<std::string> ids;
  for (const auto& r : responses) ids.push_back(r["tool_call_id"]);
  // Seven were asked and six are listed; p5 is the one left out.
  EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p6", "p7"}));
  // Index 5 is p7, as p5 has no entry. The blank reason is logged unchanged.
  EXPECT_EQ(responses[5]["status"], (Json{{"status", "denied"}, {"reason", "   "}}));
  EXPECT_EQ(finished.prompts().size(), 1u);
  // This is the cancel at the end of the run. A denial that stopped the turn would have added
  // another.
  EXPECT_EQ(finished.received("session/cancel").size(), 1u);
  EXPECT_EQ(finished.of_kind("RequestPermission").size(), 7u);
  EXPECT_EQ(finished.of_kind("RequestPermission")[0]["toolCall"]["toolCallId"], "p1");
}

TEST_F(AcpRun, PermissionsWithoutAServicePreferAllowAlways) {
  // The one-time choice is listed first, so picking "aa" shows that the kind decides and not the
  // position.
  const Json options{{{"optionId", "once"}, {"name", "Once"}, {"kind", "allow_once"}},
                     {{"optionId", "aa"}, {"name", "Always"}, {"kind", "allow_always"}}};
  const Json reject_only{{{"optionId", "r"}, {"name", "No"}, {"kind", "reject_once"}}};
  auto finished = run(agent("GEMINI", {acp_turn({acp_permission("p1", "t", options),
                                                 acp_permission("p2", "t", reject_only),
                                                 acp_permission("p3", "t", Json::array())})},
                            {{"yolo", true}}));
  const auto answers = finished.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(acp_selected(answers[0])["optionId"], "aa");
  // With no allowing option on offer the remaining one is taken, even though it rejects.
  EXPECT_EQ(acp_selected(answers[1])["optionId"], "r");
  // An empty list leaves nothing to select.
  EXPECT_EQ(acp_selected(answers[2]), (Json{{"outcome", "cancelled"}}));
  EXPECT_EQ(finished.of_kind("RequestPermission").size(), 3u);
  EXPECT_TRUE(finished.of_kind("ApprovalResponse").empty());
  // The history keeps a permission request as the tool call's update.
  EXPECT_NE(read(history("gemini_sessions", "fake-acp-session"))
                .find(R"({"ToolUpdate":{"toolCallId":"p1","kind":"execute","title":"t"}})"),
            std::string::npos);
}

// Gemini CLI asks in a folder it was never told to trust, "--yolo" or not,
// and fails there a call allowed "always": the run trusts its worktree, and
// the client allows once after such a failure.
TEST_F(AcpRun, GeminisDefaultProfileEditsInANewWorktree) {
  // The first run gets the trust variable without the profile naming it, so the agent edits
  // without asking.
  auto trusted = run(agent("GEMINI", {acp_turn({acp_edit("gemini", "write_file-1", "a.txt")})}, {{"yolo", true}}));
  EXPECT_EQ(trusted.capture["env"]["GEMINI_CLI_TRUST_WORKSPACE"], "true");
  EXPECT_TRUE(trusted.of_kind("RequestPermission").empty());
  EXPECT_EQ(read(worktree_ / "a.txt"), "edited by gemini");

  // The file from the first run has to go, or the check that the first edit failed would find it.
  fs::remove(worktree_ / "a.txt");
  // Three edits in an untrusted folder: the first is allowed "always" and fails, so a.txt is not
  // written. The client then answers the second and third with "once", and both files appear.
  auto untrusted = run(agent("GEMINI",
                             {acp_turn({acp_edit("gemini", "write_file-1", "a.txt"),
                                        acp_edit("gemini", "write_file-2", "b.txt"),
                                        acp_edit("gemini", "write_file-3", "c.txt")})},
                             {{"yolo", true}, {"env", {{"GEMINI_CLI_TRUST_WORKSPACE", "false"}}}}));
  EXPECT_EQ(untrusted.capture["env"]["GEMINI_CLI_TRUST_WORKSPACE"], "false") << "the profile's own value wins";
  const auto answers = untrusted.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(acp_selected(answers[0])["optionId"], "proceed_always");
  EXPECT_EQ(acp_selected(answers[1])["optionId"], "proceed_once");
  EXPECT_EQ(acp_selected(answers[2])["optionId"], "proceed_once");
  EXPECT_FALSE(fs::exists(worktree_ / "a.txt"));
  EXPECT_EQ(read(worktree_ / "b.txt"), "edited by gemini");
  EXPECT_EQ(read(worktree_ / "c.txt"), "edited by gemini");
}

// Each program's own approval mode decides whether it asks: the variants
// without "yolo" (Copilot: without "allow_all_tools") have it ask before
// every edit, and the answer is the service's.
TEST_F(AcpRun, ApprovalVariantsAskBeforeEveryEdit) {
  // The key selects the executor's record and the second name the program whose asking behaviour
  // the fake imitates.
  struct Case {
    std::string key;
    std::string as;
    Json record;
    bool asks;
  };
  const std::vector<Case> cases{
      {"GEMINI", "gemini", {{"yolo", false}}, true},          {"GEMINI", "gemini", {{"yolo", true}}, false},
      {"QWEN_CODE", "qwen", {{"yolo", false}}, true},          {"QWEN_CODE", "qwen", Json::object(), true},
      {"QWEN_CODE", "qwen", {{"yolo", true}}, false},          {"COPILOT", "copilot", Json::object(), true},
      {"COPILOT", "copilot", {{"allow_all_tools", true}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.record.dump());
    // The worktree is shared by the cases, so files from the previous one are removed.
    fs::remove(worktree_ / "a.txt");
    fs::remove(worktree_ / "b.txt");
    // Approves the first edit and denies the second. In the cases that do not ask, both statuses
    // stay unused and both files are written.
    auto approvals =
        std::make_shared<RecordingApprovals>(std::deque<Status>{{Status::Kind::approved, std::nullopt}, Status::denied(std::nullopt)});
    auto finished = run(agent(c.key, {acp_turn({acp_edit(c.as, "write_file-1", "a.txt"), acp_edit(c.as, "write_file-2", "b.txt")})},
                              c.record),
                        "Fix it.", std::nullopt, approvals);
    EXPECT_EQ(approvals->asked().size(), c.asks ? 2u : 0u);
    EXPECT_EQ(read(worktree_ / "a.txt"), "edited by " + c.as);
    EXPECT_EQ(fs::exists(worktree_ / "b.txt"), !c.asks) << "the second edit was denied";
  }
}

// A session the agent refuses to open is the run's failure, and what the
// agent said is its log: a sign-in it asks for first (the protocol's code,
// methods in the error, or words that say so) as SetupRequired with the
// methods' descriptions, anything else as an Error.
TEST_F(AcpRun, ASessionTheAgentRefusesShowsItsAnswerAndFailsTheRun) {
  // The sign-in methods as agents describe them. The extra terminal data in this one does not
  // appear in the expected log text.
  const Json copilot_login{{"id", "copilot-login"},
                           {"name", "Log in with Copilot CLI"},
                           {"description", "Run `copilot login` in the terminal"},
                           {"_meta", {{"terminal-auth", {{"command", "copilot"}, {"args", {"login"}}}}}}};
  const Json google{{"id", "oauth-personal"}, {"name", "Log in with Google"}, {"description", "Log in with your Google account"}};
  const Json api_key{{"id", "gemini-api-key"}, {"name", "Gemini API key"}, {"description", "Use an API key with Gemini Developer API"}};
  const Json openai{{"id", "openai"},
                    {"name", "Use OpenAI API key"},
                    {"description", "Requires setting the `OPENAI_API_KEY` environment variable"}};
  // Makes the fake answer the named method with an error. The data member is left out when the
  // test gives none, so both error shapes occur.
  const auto refuses = [](const std::string& method, int code, const std::string& message, Json data = nullptr) {
    Json a{{"action", "error_answer"}, {"method", method}, {"code", code}, {"message", message}};
    if (!data.is_null()) a["data"] = std::move(data);
    return a;
  };
  const auto offers = [](Json methods) { return Json{{"action", "auth_methods"}, {"methods", std::move(methods)}}; };
  // The scenario's settings and the complete log expected from them.
  struct Case {
    std::string key;
    std::vector<Json> settings;
    std::vector<Json> log;
  };
  // The expected text is the agent's message followed by a line per sign-in method. A single
  // method shows its description alone, as in the Copilot case; with two, each line starts with
  // the name, such as "Log in with Google: Log in with your Google account".
  const std::vector<Case> cases{
      {"COPILOT",
       {offers({copilot_login}), refuses("session/new", -32000, "Authentication required")},
       {{{"SetupRequired", "Authentication required\nRun `copilot login` in the terminal"}}}},
      {"GEMINI",
       {offers({google, api_key}), refuses("session/new", -32000, "Gemini API key is missing or not configured.")},
       {{{"SetupRequired", "Gemini API key is missing or not configured.\nLog in with Google: Log in with your Google "
                           "account\nGemini API key: Use an API key with Gemini Developer API"}}}},
      {"QWEN_CODE",
       {offers({openai}), refuses("session/new", -32000, "Authentication required: Use Qwen Code CLI to authenticate first.",
                                  {{"authMethods", {openai}}})},
       {{{"SetupRequired", "Authentication required: Use Qwen Code CLI to authenticate first.\nRequires setting the "
                           "`OPENAI_API_KEY` environment variable"}}}},
      // The methods the error names win over those of "initialize"; words alone say so too.
      {"QWEN_CODE",
       {offers({google}), refuses("session/new", -32603, "Please authenticate first", {{"authMethods", {openai}}})},
       {{{"SetupRequired", "Please authenticate first\nRequires setting the `OPENAI_API_KEY` environment variable"}}}},
      {"GEMINI", {refuses("session/new", -32603, "Not signed in: no API key set")},
       {{{"SetupRequired", "Not signed in: no API key set"}}}},
      {"GEMINI", {offers({google}), refuses("session/new", -32603, "Internal error", "cwd is not a directory")},
       {{{"Error", "Internal error: cwd is not a directory"}}}},
      // A failed "initialize" shows only beside a failed session.
      {"COPILOT",
       {refuses("initialize", -32000, "Authentication required"), refuses("session/new", -32603, "Internal error")},
       {{{"SetupRequired", "Authentication required"}}, {{"Error", "Internal error"}}}},
      {"COPILOT",
       {refuses("initialize", -32000, "Authentication required"), refuses("session/new", -32000, "Authentication required")},
       {{{"SetupRequired", "Authentication required"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.log.front().dump());
    // Created per case, so the count below covers one run.
    test::LogCapture logs;
    auto finished = run(agent(c.key, c.settings));
    EXPECT_EQ(finished.result, ExecutorExitResult::Failure);
    // Comparing the whole log also shows that no SessionStart or User line is written for a
    // session that did not open.
    EXPECT_EQ(finished.log, c.log);
    EXPECT_TRUE(finished.prompts().empty());
    EXPECT_EQ(logs.count("Failed to create session: "), 1);
  }
}

// Mixes requests the client refuses, an unknown notification and a line that is not JSON into one
// turn, then sends a normal message to show that the connection survived them.
TEST_F(AcpRun, RequestsTheClientDoesNotServeAreRefused) {
  fs::create_directories(worktree_);
  // The file exists, so the refusal below is about the method and not about the path.
  std::ofstream(worktree_ / "a.txt") << "a";
  auto finished = run(agent(
      "GEMINI",
      {acp_turn({{{"action", "request"}, {"method", "fs/read_text_file"}, {"params", {{"path", (worktree_ / "a.txt").string()}}}},
                 {{"action", "request"}, {"method", "terminal/create"}, {"params", {{"command", "ls"}}}},
                 {{"action", "request"}, {"method", "_zed/ext"}},
                 {{"action", "request"}, {"method", "session/request_permission"}, {"params", {{"options", 1}}}},
                 {{"action", "notify"}, {"method", "_zed/note"}},
                 {{"action", "print"}, {"text", "not json"}},
                 acp_chunk("still here")})}));
  const auto answers = finished.answers();
  ASSERT_EQ(answers.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i]["error"], (Json{{"code", -32601}, {"message", "Method not found"}}));
  // The permission method is known, but its options are a number, so the answer blames the
  // parameters instead of the method.
  EXPECT_EQ(answers[3]["error"], (Json{{"code", -32602}, {"message", "Invalid params"}}));
  // Neither the notification nor the text line leaves a trace in the log. The single Message is
  // the chunk sent after them.
  EXPECT_EQ(finished.kinds(), (std::vector<std::string>{"SessionStart", "User", "Message", "Done"}));
}

// The fake holds its turn open until the cancel arrives, so the test would hang if a denial with a
// reason did not stop the turn. In the second turn two denials each send a cancel, and the fake
// waits for both.
TEST_F(AcpRun, ADenialReasonCancelsTheTurnAndBecomesTheNextPrompt) {
  auto approvals = std::make_shared<RecordingApprovals>(
      std::deque<Status>{Status::denied("  Not that file.  "), Status::denied("Use b.txt"), Status::denied("Or c.txt")});
  auto finished = run(agent("QWEN_CODE", {acp_turn({acp_permission("p1"), {{"action", "wait_cancel"}}}),
                                          acp_turn({acp_permission("p2"), acp_permission("p3"),
                                                    {{"action", "wait_cancel"}, {"count", 2}}}),
                                          acp_turn({acp_chunk("ok")})}),
                      "Fix it.", std::nullopt, approvals);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // Reasons are trimmed, and two from the same turn go back as one prompt with a line feed between
  // them.
  EXPECT_EQ(finished.prompts(), (std::vector<std::string>{"Fix it.", "Not that file.", "Use b.txt\nOr c.txt"}));
  // Four cancels in all: one for the first turn, two for the second and the one that closes the
  // run.
  EXPECT_EQ(finished.methods(),
            (std::vector<std::string>{"initialize", "session/new", "session/prompt", "session/cancel", "session/prompt",
                                      "session/cancel", "session/cancel", "session/prompt", "session/cancel"}));
  // The stopped turns are still answered by the agent and logged as Done, with "cancelled" as the
  // reason.
  const auto done = finished.of_kind("Done");
  EXPECT_EQ(done, (std::vector<Json>{"\"cancelled\"", "\"cancelled\"", "\"end_turn\""}));
  EXPECT_TRUE(fs::exists(history("qwen_sessions", "fake-acp-session")));
}

TEST_F(AcpRun, CancellingBeforeOrDuringAPromptEndsTheRunWithSuccess) {
  // During: the agent waits for the cancel. Cancelled only once it printed
  // its chunk: a print after the run let go of the agent's output would end
  // it by SIGPIPE before it read the cancel.
  const fs::path waiting = dir_ / "waiting";
  auto during = run(agent("GEMINI", {acp_turn({acp_chunk("working"),
                                               {{"action", "write_file"}, {"path", waiting.string()}, {"content", ""}},
                                               {{"action", "hang"}}})}),
                    "Fix it.", std::nullopt, nullptr, [&](SpawnedChild& child) {
                      // Waits up to 30 seconds for the file the agent writes after its chunk.
                      for (int i = 0; i < 3000 && !fs::exists(waiting); ++i) std::this_thread::sleep_for(10ms);
                      child.cancel->cancel();
                    });
  EXPECT_EQ(during.result, ExecutorExitResult::Success);
  EXPECT_EQ(during.methods(), (std::vector<std::string>{"initialize", "session/new", "session/prompt", "session/cancel"}));
  // The prompt request was given up by the cancel, so there is no answer to log.
  EXPECT_TRUE(during.of_kind("Done").empty());

  // Before: cancelled while "initialize" waits for its answer.
  const fs::path go = dir_ / "go";
  // The fake keeps back its first answer until the file exists. Cancelling before creating the
  // file makes sure that the token is already set when the session reaches its prompt loop.
  auto before = run(agent("GEMINI", {{{"action", "hold_answer"}, {"method", "initialize"}, {"path", go.string()}}}),
                    "Fix it.", std::nullopt, nullptr, [&](SpawnedChild& child) {
                      child.cancel->cancel();
                      std::ofstream(go) << "";
                    });
  EXPECT_EQ(before.result, ExecutorExitResult::Success);
  EXPECT_TRUE(before.prompts().empty());
  EXPECT_EQ(before.received("session/cancel").size(), 1u);
  // The session was still opened after the cancel, because set-up does not listen to the run's
  // token; just the prompt was left out.
  EXPECT_EQ(before.kinds(), (std::vector<std::string>{"SessionStart", "User"}));
}

TEST_F(AcpRun, FailedPromptsFailTheRun) {
  // An error answer: an Error line, the run failed.
  auto error = run(agent("GEMINI", {acp_turn({acp_chunk("a")}, {{"error", {{"code", -32603}, {"message", "Internal error"},
                                                                           {"data", "model overloaded"}}}})}));
  EXPECT_EQ(error.result, ExecutorExitResult::Failure);
  EXPECT_EQ(error.kinds(), (std::vector<std::string>{"SessionStart", "User", "Message", "Error"}));
  // The message and the error's data are joined with a colon.
  EXPECT_EQ(error.of_kind("Error")[0], "Internal error: model overloaded");

  // The agent gone mid-turn: no Error line, still a failure.
  auto crash = run(agent("GEMINI", {acp_turn({acp_chunk("a"), {{"action", "exit"}, {"code", 1}}})}));
  EXPECT_EQ(crash.result, ExecutorExitResult::Failure);
  // The chunk that arrived before the crash is still in the log, and nothing says why the run
  // stopped except its result.
  EXPECT_EQ(crash.kinds(), (std::vector<std::string>{"SessionStart", "User", "Message"}));
}

// The agent's input gone before the prompt could be written: the write's
// error is an Error line and the run failed, with no prompt left waiting.
TEST_F(AcpRun, APromptThatCannotBeWrittenIsAnErrorAndFailsTheRun) {
  // The fake closes its input on "session/new", so set-up succeeds and the next write, the prompt,
  // fails.
  auto gone = run(agent("GEMINI", {{{"action", "close_stdin"}, {"method", "session/new"}}, acp_turn({acp_chunk("a")})}));
  EXPECT_EQ(gone.result, ExecutorExitResult::Failure);
  // No Message line, as the agent did not get to play its turn.
  EXPECT_EQ(gone.kinds(), (std::vector<std::string>{"SessionStart", "User", "Error"}));
  ASSERT_EQ(gone.of_kind("Error").size(), 1u);
  EXPECT_EQ(gone.of_kind("Error")[0], "Broken pipe");
  EXPECT_TRUE(gone.prompts().empty());
}

TEST_F(AcpRun, AFailingInitializeIsIgnored) {
  // The session request is answered normally afterwards, and that alone decides whether the run
  // goes on.
  auto finished = run(agent("GEMINI", {{{"action", "error_answer"}, {"method", "initialize"}, {"message", "no"}}}));
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.kinds(), (std::vector<std::string>{"SessionStart", "User", "Done"}));
}

TEST_F(AcpRun, NoStoreEndsTheRunWithoutAnExitResult) {
  fs::create_directories(dir_ / "home");
  // A plain file stands where the store's directory should be, so the directory cannot be created.
  std::ofstream(dir_ / "home" / ".zelqo") << "a file";
  test::LogCapture logs;
  auto finished = run(agent("GEMINI", {}));
  EXPECT_FALSE(finished.result);
  EXPECT_TRUE(finished.log.empty());
  // The harness gave up before it connected to the agent, so not even "initialize" was written.
  EXPECT_TRUE(finished.methods().empty());
  EXPECT_EQ(logs.count("Failed to create session manager: "), 1);
}

// The repository starts with everything committed, so what the agent writes is the uncommitted
// work. The first run changes a file with the reminder off and gets one prompt.
TEST_F(AcpRun, TheCommitReminderGoesOutOnceWhenWorkIsUncommitted) {
  test::GitRepo repo(worktree_);
  repo.write("a.txt", "a");
  repo.commit_all("first");
  auto off = run(agent("GEMINI", {acp_turn({{{"action", "write_file"}, {"path", "a.txt"}, {"content", "changed"}}})}));
  EXPECT_EQ(off.prompts().size(), 1u);

  // The file is new and not yet tracked, and it still counts as work to commit.
  auto on = run(agent("GEMINI", {acp_turn({{{"action", "write_file"}, {"path", "b.txt"}, {"content", "new"}}})}),
                "Fix it.", std::nullopt, nullptr, {}, env(true));
  EXPECT_EQ(on.result, ExecutorExitResult::Success);
  const auto prompts = on.prompts();
  // The fake commits nothing after the reminder, so a third prompt would be sent if the reminder
  // could repeat.
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_TRUE(prompts[1].starts_with("Please commit.\n")) << prompts[1];
  EXPECT_NE(prompts[1].find("b.txt"), std::string::npos) << prompts[1];
  EXPECT_EQ(on.of_kind("Done").size(), 2u);
}

TEST_F(AcpRun, AnAgentSessionIdThatIsNoFileNameGetsAFreshHistoryId) {
  auto finished = run(agent("GEMINI", {{{"action", "session_id"}, {"id", "../escape"}}, acp_turn({acp_chunk("hi")})}));
  // Towards the agent its own id is used unchanged, however odd it looks.
  EXPECT_EQ(finished.received("session/prompt")[0]["params"]["sessionId"], "../escape");
  const std::string id = finished.of_kind("SessionStart")[0];
  EXPECT_TRUE(utils::Uuid::parse(id)) << id;
  EXPECT_TRUE(fs::exists(history("gemini_sessions", id)));
  // This is where the id would have led if it had been joined to the store's path: one directory
  // above the session files.
  EXPECT_FALSE(fs::exists(dir_ / "home" / ".zelqo" / "escape.jsonl"));
}

TEST_F(AcpRun, AFollowUpResumesFromACopyOfTheHistory) {
  struct Case {
    std::string key;
    std::string ns;
  };
  // Copilot shares the history directory of Gemini, which is why two cases name the same one.
  for (const auto& c : {Case{"GEMINI", "gemini_sessions"}, Case{"QWEN_CODE", "qwen_sessions"}, Case{"COPILOT", "gemini_sessions"}}) {
    // The session id differs per agent, so the two that share a directory do not write to the same
    // file.
    auto first = run(agent(c.key, {{{"action", "session_id"}, {"id", "s-" + c.key}}, acp_turn({acp_chunk("Done.")})}));
    const std::string earlier = read(history(c.ns, "s-" + c.key));
    ASSERT_FALSE(earlier.empty()) << c.key;

    auto follow = run(agent(c.key, {acp_turn({acp_chunk("Again.")})}), "And more.", "s-" + c.key);
    EXPECT_EQ(follow.result, ExecutorExitResult::Success);
    // The follow-up reports a new id, not the one it resumed from, and that new id names the
    // copied history.
    const std::string id = follow.of_kind("SessionStart")[0];
    EXPECT_TRUE(utils::Uuid::parse(id)) << id;
    EXPECT_EQ(follow.log[1]["User"], "And more.");
    // The history reaches the agent twice: here with the session request and again inside the
    // prompt, checked below.
    EXPECT_EQ(follow.received("session/new")[0]["params"]["_meta"], (Json{{"history_jsonl", earlier}}));
    ASSERT_EQ(follow.prompts().size(), 1u);
    EXPECT_EQ(follow.prompts()[0], "RESUME CONTEXT FOR CONTINUING TASK\n\n=== EXECUTION HISTORY ===\n"
                                   "The following is the conversation history from this session:\n" +
                                       earlier + "\n\n=== CURRENT REQUEST ===\nAnd more.\n\n=== INSTRUCTIONS ===\n"
                                       "You are continuing work on the above task. The execution history shows the "
                                       "previous conversation in this session. Please continue from where the previous "
                                       "execution left off, taking into account all the context provided above.");
    // The earlier file is unchanged, so a second follow-up could start from the same point.
    EXPECT_EQ(read(history(c.ns, "s-" + c.key)), earlier);
    // The copy is extended by the user's short text and not by the long resume prompt, which would
    // otherwise repeat the history inside itself.
    EXPECT_EQ(read(history(c.ns, id)), earlier + "{\"user\":\"And more.\"}\n{\"assistant\":\"Again.\"}\n");
  }
}

// A stored id that names no history file (here it would reach outside the
// store) is refused: the follow-up resumes from an empty fresh history and
// reads nothing.
TEST_F(AcpRun, AFollowUpOfARefusedSessionIdStartsAFreshHistory) {
  // Lies where "../outside" would lead from the session directory, with content that must not turn
  // up in the run.
  const fs::path outside = dir_ / "home" / ".zelqo" / "outside.jsonl";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "{\"user\":\"not for this run\"}\n";
  // One id leaves the directory, one starts with a dot, and the last is a plain name refused for
  // its length of 129.
  for (const std::string& refused : {std::string("../outside"), std::string(".hidden"), std::string(129, 'a')}) {
    SCOPED_TRACE(refused.substr(0, 16));
    auto follow = run(agent("GEMINI", {acp_turn({acp_chunk("Fresh.")})}), "And more.", refused);
    EXPECT_EQ(follow.result, ExecutorExitResult::Success);
    ASSERT_EQ(follow.of_kind("SessionStart").size(), 1u);
    const std::string id = follow.of_kind("SessionStart")[0];
    EXPECT_TRUE(utils::Uuid::parse(id)) << id;
    // The refused id is copied from as from a missing history: an empty one.
    ASSERT_EQ(follow.received("session/new").size(), 1u);
    // The member is present with an empty text; the copied history exists and has no lines.
    EXPECT_EQ(follow.received("session/new")[0]["params"]["_meta"], (Json{{"history_jsonl", ""}}));
    ASSERT_EQ(follow.prompts().size(), 1u);
    // With nothing between the heading and the next section, three line feeds follow each other:
    // one ends the heading and two belong to the section that comes after.
    EXPECT_TRUE(follow.prompts()[0].starts_with("RESUME CONTEXT FOR CONTINUING TASK\n\n=== EXECUTION HISTORY ===\n"
                                                "The following is the conversation history from this session:\n\n\n"
                                                "=== CURRENT REQUEST ===\nAnd more.\n"))
        << follow.prompts()[0];
    EXPECT_EQ(read(history("gemini_sessions", id)), "{\"user\":\"And more.\"}\n{\"assistant\":\"Fresh.\"}\n");
  }
  EXPECT_EQ(read(outside), "{\"user\":\"not for this run\"}\n");
}

TEST_F(AcpRun, AFollowUpOfALargeHistoryReachesTheAgentWhole) {
  fs::create_directories(dir_ / "home" / ".zelqo" / "gemini_sessions");
  // A line is 14 + 1000 + 3 = 1017 bytes, and the loop stops at the first total of at least
  // 2097152: 2063 lines or 2098071 bytes. That is far more than a pipe takes at once, so the
  // message has to be written in many pieces.
  std::string big;
  const std::string line = "{\"assistant\":\"" + std::string(1000, 'x') + "\"}\n";
  while (big.size() < 2 * 1024 * 1024) big += line;
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the run starts.
  std::ofstream(history("gemini_sessions", "big")) << big;
  auto follow = run(agent("GEMINI", {}), "More.", "big");
  EXPECT_EQ(follow.result, ExecutorExitResult::Success);
  EXPECT_EQ(follow.received("session/new")[0]["params"]["_meta"]["history_jsonl"], big);
  ASSERT_EQ(follow.prompts().size(), 1u);
  EXPECT_NE(follow.prompts()[0].find(big), std::string::npos);
}

TEST_F(AcpRun, APendingApprovalEndsCancelledWhenTheRunStops) {
  auto approvals = std::make_shared<RecordingApprovals>(std::deque<Status>{}, true);
  auto finished = run(agent("GEMINI", {acp_turn({acp_permission("p1"), {{"action", "hang"}}})}), "Fix it.", std::nullopt,
                      approvals, [&](SpawnedChild& child) {
                        // Waits up to 60 seconds until the service was really asked, so the cancel
                        // meets an open approval and not an earlier stage.
                        for (int i = 0; i < 6000 && approvals->asked().empty(); ++i) std::this_thread::sleep_for(10ms);
                        child.cancel->cancel();
                      });
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // The request is in the log, but no decision is recorded, because none was made.
  EXPECT_TRUE(finished.of_kind("ApprovalResponse").empty());
  EXPECT_EQ(finished.of_kind("RequestPermission").size(), 1u);
}

// Takes the pipes as the launch does and turns the failure into the same error text. The child is
// held by reference, so the caller keeps it until the result is there.
asio::awaitable<std::string> acp_pipes_failure(utils::Child& child) {
  auto taking = take_protocol_pipes(child, missing_pipe_texts());
  auto taken = co_await std::move(taking);
  co_return taken ? std::string("taken") : ExecutorError::io(taken.error()).to_string();
}

TEST(AcpPipes, AnAgentWithoutItsPipesIsReportedAndStopped) {
  // Each row leaves out one of the two pipes and names the text expected for it.
  for (const auto& [stdin_mode, stdout_mode, text] :
       std::vector<std::tuple<utils::StdioMode, utils::StdioMode, std::string>>{
           {utils::StdioMode::pipe, utils::StdioMode::null, "Child process has no stdout"},
           {utils::StdioMode::null, utils::StdioMode::pipe, "Child process has no stdin"}}) {
    utils::SpawnOptions options;
    // With exec the sleep replaces the shell, so stopping the child stops the sleep itself.
    options.argv = {"/bin/sh", "-c", "exec sleep 60"};
    options.stdin_mode = stdin_mode;
    options.stdout_mode = stdout_mode;
    auto started = utils::spawn(options);
    ASSERT_TRUE(started);
    auto child = std::move(*started);
    EXPECT_EQ(asio::co_spawn(test::test_runtime().executor(), acp_pipes_failure(child), asio::use_future).get(),
              "I/O error: " + text);
    // A sleep that ran its full time would have ended with success, so this shows that the failed
    // take stopped the child.
    EXPECT_FALSE(child.wait().success());
  }
}

}  // namespace
}  // namespace zq::executors::agents::acp
