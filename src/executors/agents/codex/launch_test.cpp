// Codex runs against the fake agent in its Codex mode: the real command
// building, launch, JSON-RPC peer and session, with a recording approval
// service in place of the user.
#include "executors/agents/codex/launch.h"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "executors/agents/codex/log_lines.h"
#include "executors/agents/codex/normalizer.h"
#include "executors/agents/codex/plan_hand_over.h"
#include "executors/agents/codex/protocol.h"
#include "executors/agents/codex/session_handler.h"
#include "executors/approvals/executor_approval_service.h"
#include "executors/logs/patch.h"
#include "tests/support/child_stdout_log.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/json_schema.h"
#include "tests/support/recording_approvals.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"

namespace zq::executors::agents::codex {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Status = utils::ApprovalStatus;
using namespace std::chrono_literals;

using test::RecordingApprovals;

// Whether the newest entry carrying the tool call id is a tool use still in "created".
bool codex_created_tool_use(const utils::MsgStore& store, std::string_view tool_call_id) {
  // Overwritten at each entry with the wanted id, so the last one in the history decides: an entry
  // first shown as created and later updated to another status gives false. No match at all gives
  // false too.
  bool created = false;
  for (const auto& msg : store.get_history()) {
    // Messages that are not patches, and patches that carry no entry or no metadata, are passed
    // over without touching the answer so far.
    const auto* patch = msg.as<utils::LogMsg::JsonPatch>();
    const auto entry = patch ? logs::extract_normalized_entry_from_patch(*patch) : std::nullopt;
    if (!entry || !entry->second.metadata) continue;
    const auto& metadata = entry->second.metadata->get();
    // An entry without the key reads as an empty id, so it cannot match a real one.
    if (metadata.value("tool_call_id", "") != tool_call_id) continue;
    const auto* tool = std::get_if<logs::entry_type::ToolUse>(&entry->second.entry_type);
    created = tool && std::holds_alternative<logs::tool_status::Created>(tool->status);
  }
  return created;
}

// The outcome of one run as the cases inspect it: the exit result, the lines on the child's output
// and what the fake agent captured about itself. The methods sort those lines by their JSON shape.
struct CodexFinished {
  // Stays empty when no exit result came within the wait in run(), which makes a comparison with
  // either result fail.
  std::optional<ExecutorExitResult> result;
  std::vector<std::string> log;
  // The fake's report: its argv, the chosen environment variables and, as strings in stdin_lines,
  // each line it received.
  Json capture;

  // The requests the executor sent, in order, as parsed lines.
  std::vector<Json> sent(const std::string& method = {}) const {
    // An empty `method` selects everything that has a method, notifications such as "initialized"
    // included. The executor's replies have a result but no method and are left out.
    std::vector<Json> out;
    for (const auto& line : capture.value("stdin_lines", Json::array())) {
      const Json m = Json::parse(line.get<std::string>());
      if (m.contains("method") && (method.empty() || m["method"] == method)) out.push_back(m);
    }
    return out;
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& m : sent()) out.push_back(m["method"]);
    return out;
  }
  // The decisions sent back for the fake's approval requests.
  std::vector<std::string> decisions() const {
    // A reply is recognised by its result object holding a decision, so null results and replies
    // of another shape are skipped. The word itself differs by protocol: "abort" in one is
    // "cancel" in the other.
    std::vector<std::string> out;
    for (const auto& line : capture.value("stdin_lines", Json::array())) {
      const Json m = Json::parse(line.get<std::string>());
      if (m.contains("result") && m["result"].is_object() && m["result"].contains("decision"))
        out.push_back(m["result"]["decision"]);
    }
    return out;
  }
  std::vector<std::string> user_messages() const {
    std::vector<std::string> out;
    // Reads the conversation protocol's shape only. In the thread protocol the prompts sit in
    // turn/start, and the cases that use it read them there.
    for (const auto& m : sent("sendUserMessage")) out.push_back(m["params"]["items"][0]["data"]["text"]);
    return out;
  }
  std::vector<Approval> approvals() const {
    // Lines that do not read as an approval record are skipped, so the app server's own output can
    // stand between the records.
    std::vector<Approval> out;
    for (const auto& line : log)
      if (auto a = Approval::read(line)) out.push_back(*a);
    return out;
  }
  std::vector<Error> errors() const {
    // The executor's own error records, not the error answers of the app server, which appear in
    // the log as plain JSON-RPC lines.
    std::vector<Error> out;
    for (const auto& line : log)
      if (auto e = Error::read(line)) out.push_back(*e);
    return out;
  }
  // Compares the start of a line as raw text, so the order of the JSON keys and the spacing are
  // part of what a case demands.
  bool logged(std::string_view prefix) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
};

// Runs the real launch against a scripted fake agent. config() writes the script and the command,
// run() drives one run to its exit and gathers the evidence, and the members keep homes, worktree
// and capture inside one temporary directory that all runs of a case share. That sharing is what
// lets a later run follow up on an earlier one.
class CodexRun : public ::testing::Test {
 protected:
  Codex config(Json record, const std::vector<std::string>& actions = {}) {
    // The capture action goes first, so the fake records its input whatever the later actions do.
    std::vector<std::string> all{Json{{"action", "capture"}, {"path", capture_.string()}, {"env", capture_env_}}.dump()};
    all.insert(all.end(), actions.begin(), actions.end());
    // Set last, so it replaces any base command in the caller's record. The record is then parsed
    // from JSON like a stored profile would be.
    record["base_command_override"] = test::fake_agent_command(scenario_, all);
    auto parsed = utils::json::from_json<Codex>(record.dump());
    EXPECT_TRUE(parsed);
    return parsed.value_or(Codex{});
  }

  ExecutionEnv env(bool commit_reminder = false) const {
    // The commit reminder is off unless a case asks for it; its text and the language are fixed,
    // so the cases can compare them literally.
    ExecutionEnv e(RepoContext{dir_ / "ws", {"repo"}}, commit_reminder, "Please commit.", "English");
    // The same table for each run of a case; run() files the hand-over in it and the case takes it
    // out by worktree.
    e.plan_hand_overs = hand_overs_;
    return e;
  }

  CodexFinished run(Codex codex, CodexRequest request = UserMessageRequest{"Fix it."},
                    std::optional<std::string> session_id = std::nullopt,
                    std::shared_ptr<ExecutorApprovalService> approvals = nullptr,
                    const std::function<void(SpawnedChild&)>& meanwhile = {},
                    std::optional<ExecutionEnv> run_env = {}) {
    // The service is passed in by the case; with null, approval requests have nobody to decide
    // them.
    codex.approval_service.service = std::move(approvals);
    // A capture left by an earlier run in the same case would satisfy await_turn at once and could
    // be read as this run's result.
    fs::remove(capture_);
    auto parts = codex.build_command_builder()->build();
    EXPECT_TRUE(parts);
    auto spawned = test::on_test_runtime(spawn_inner(codex, worktree_, *parts, std::move(request),
                                                       run_env.value_or(env()), std::move(session_id)));
    EXPECT_TRUE(spawned) << spawned.error().to_string();
    if (!spawned) return {};
    std::string log, err;
    std::thread log_reader;
    // Output is drained from the start in both modes, so the child cannot stall on a full pipe.
    // With a store the forwarder feeds it live, which a normalizer needs; otherwise a thread
    // collects the text until end of file.
    if (log_store_)
      utils::MsgStore::spawn_forwarder(log_store_, test::child_stdout_log(spawned->child.stdout_fd()),
                                       test::test_runtime().executor());
    else
      log_reader = std::thread([&] { log = test::read_to_end(spawned->child.stdout_fd()); });
    // Nothing looks at the error output, but it has to be drained for the same reason.
    std::thread err_reader([&] { err = test::read_to_end(spawned->child.stderr_fd()); });
    // Runs on the calling thread while the run is in progress, after the readers are attached and
    // before the exit is awaited. A stop or a plan can therefore be timed against the live run.
    if (meanwhile) meanwhile(*spawned);
    auto result = asio::co_spawn(test::test_runtime().executor(), spawned->exit_signal->receive(), asio::use_future);
    CodexFinished finished;
    // The wait is bounded, so a run that never signals an exit fails the case and still reaches
    // the clean-up below.
    if (result.wait_for(60s) == std::future_status::ready)
      finished.result = result.get();
    else
      ADD_FAILURE() << "no exit result";
    // The app server stays up after a turn: the orchestration stops its group.
    (void)utils::kill_process_group(spawned->child, {100ms, 2000ms});
    // Joined only after the process group was stopped: the readers return at end of file, which an
    // app server that stays up would hold back.
    if (log_reader.joinable()) log_reader.join();
    err_reader.join();
    if (log_store_) log = stored_log();
    // Splits at newlines and drops what follows the last one: "a\nb\nc" gives "a" and "b". A line
    // cut off by the kill is thus not taken for a whole one.
    for (std::size_t start = 0, at; (at = log.find('\n', start)) != std::string::npos; start = at + 1)
      finished.log.push_back(log.substr(start, at - start));
    // A fake that ended very early may have written no capture, and then the field stays null.
    if (fs::exists(capture_)) finished.capture = Json::parse(std::ifstream(capture_));
    return finished;
  }

  // The run's log as the forwarder left it in `log_store_`, once it ended.
  std::string stored_log() const {
    // 6000 rounds of 10 ms give the forwarder about a minute.
    for (int i = 0; i < 6000; ++i) {
      std::string text;
      bool finished = false;
      // The text is put together afresh from the whole history in each round and handed out only
      // when that same pass saw the end marker, so a partial log is never returned.
      for (const auto& msg : log_store_->get_history()) {
        if (const auto* out = msg.as<utils::LogMsg::Stdout>()) text += out->text;
        finished = finished || msg.as<utils::LogMsg::Finished>();
      }
      if (finished) return text;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the log never ended";
    return {};
  }

  // Waits until the fake received its first message.
  void await_turn() const {
    for (int i = 0; i < 6000; ++i) {
      if (fs::exists(capture_)) {
        // The fake may be writing the file at this moment. Parsing with exceptions off gives a
        // discarded value for half a document, which is no object, and the loop tries again.
        const Json c = Json::parse(std::ifstream(capture_), nullptr, false);
        if (c.is_object())
          for (const auto& line : c.value("stdin_lines", Json::array()))
            if (line.get<std::string>().find(R"("method":"sendUserMessage")") != std::string::npos) return;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the message never arrived";
  }

  static std::string action(Json a) { return a.dump(); }
  // One script line that makes the fake emit an event of the given type; `msg` holds the event's
  // own fields and may be left out.
  static std::string event(const std::string& type, Json msg = Json::object()) {
    return Json{{"action", "event"}, {"type", type}, {"msg", std::move(msg)}}.dump();
  }
  static std::string exec_approval(const std::string& call_id) {
    // ApprovalDecisions compares this very command with what the approval service was shown, so
    // the two must change together.
    return Json{{"action", "exec_approval"}, {"call_id", call_id}, {"command", {"rm", "-rf", "build"}}}.dump();
  }

  // Must stay the first data member: the ones below build their paths from it, and members are
  // destroyed in reverse order, so the directory goes last.
  test::TempDir dir_;
  // Both homes point into the temporary directory, so the rollout files of the runs land there and
  // not in the home of whoever runs the tests.
  test::ScopedEnv home_env_{"HOME", (dir_ / "home").c_str()};
  test::ScopedEnv codex_home_{"CODEX_HOME", (dir_ / "codex").c_str()};
  // The initialiser creates the directory as well, so the worktree exists before a run uses it as
  // its working directory.
  fs::path worktree_ = [this] {
    fs::create_directories(dir_ / "ws" / "repo");
    return dir_ / "ws" / "repo";
  }();
  fs::path scenario_ = dir_ / "scenario.jsonl";
  fs::path capture_ = dir_ / "capture.json";
  // The variables the fake reports back; one that is not set shows up as null.
  Json capture_env_ = Json::array({"OPENAI_API_KEY", "OPENAI_BASE_URL", "RUST_LOG", "NO_COLOR", "NODE_NO_WARNINGS",
                                   "NPM_CONFIG_LOGLEVEL"});
  std::shared_ptr<PlanHandOvers> hand_overs_ = std::make_shared<PlanHandOvers>();
  // When set, the run's log goes into it through a forwarder.
  std::shared_ptr<utils::MsgStore> log_store_;
};

TEST_F(CodexRun, AFirstRunOpensAConversationAndEndsWithItsTurn) {
  // Put into this process's environment to prove that the launch strips them before the child
  // starts.
  test::ScopedEnv key("OPENAI_API_KEY", "sk-inherited");
  test::ScopedEnv base("OPENAI_BASE_URL", "http://elsewhere");
  auto finished = run(config({{"sandbox", "workspace-write"}, {"model", "m1"}},
                             {event("agent_message", {{"message", "Done."}})}));
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // The login check stands before the opening, and the listener before the prompt. "initialized"
  // is a notification, so it takes no request id.
  EXPECT_EQ(finished.methods(), (std::vector<std::string>{"initialize", "initialized", "getAuthStatus", "newConversation",
                                                          "addConversationListener", "sendUserMessage"}));
  const auto sent = finished.sent();
  // Compared as text, which pins the key order and the first request's id as well as the content.
  EXPECT_EQ(finished.capture["stdin_lines"][0],
            R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"zelqo-codex-executor","title":null,"version":"0.9.0"}}})");
  EXPECT_EQ(sent[2]["params"], (Json{{"includeToken", false}, {"refreshToken", false}}));
  // The expected value comes from the same builder with the worktree and the language spelled out,
  // so the check is that both reached it unchanged.
  EXPECT_EQ(sent[3]["params"], config({{"sandbox", "workspace-write"}, {"model", "m1"}})
                                   .build_new_conversation_params(worktree_, "English")
                                   .to_json()
                                   .get());
  // The id the fake gave in its answer, read from the request that followed; the prompt below must
  // name the same one.
  const std::string conversation = sent[4]["params"]["conversationId"];
  EXPECT_EQ(sent[4]["params"]["experimentalRawEvents"], false);
  EXPECT_EQ(sent[5]["params"],
            (Json{{"conversationId", conversation},
                  {"items", {{{"type", "text"}, {"data", {{"text", "Fix it."}, {"text_elements", Json::array()}}}}}}}));

  const auto capture_env = finished.capture["env"];
  // Null means the child did not see the variable, which shows that the two inherited OpenAI
  // settings were removed.
  EXPECT_EQ(capture_env, (Json{{"OPENAI_API_KEY", nullptr}, {"OPENAI_BASE_URL", nullptr}, {"RUST_LOG", "error"},
                               {"NO_COLOR", "1"}, {"NODE_NO_WARNINGS", "1"}, {"NPM_CONFIG_LOGLEVEL", "error"}}));
  const auto argv = finished.capture["argv"];
  // Without further options the subcommand is the last argument; the oss case below shows what may
  // follow it.
  EXPECT_EQ(argv.back(), "app-server");

  // Every app-server line is in the log; the configured session without its history.
  EXPECT_TRUE(finished.logged(R"({"id":3,"result":{"conversationId":")" + conversation));
  EXPECT_TRUE(finished.logged(R"({"method":"sessionConfigured","params":{"sessionId":")" + conversation +
                              R"(","model":"fake-model","reasoningEffort":null,"historyLogId":1,"historyEntryCount":2,"initialMessages":null,"rolloutPath":")"));
  EXPECT_TRUE(finished.logged(R"({"method":"codex/event/agent_message")"));
  EXPECT_TRUE(finished.logged(R"({"method":"codex/event/task_complete")"));
  EXPECT_TRUE(finished.errors().empty());
}

TEST_F(CodexRun, AProfileMaySetTheKeyAgainAndOssAddsItsFlag) {
  test::ScopedEnv key("OPENAI_API_KEY", "sk-inherited");
  auto finished = run(config({{"oss", true}, {"env", {{"OPENAI_API_KEY", "sk-profile"}}}}, {}));
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // The profile is applied after the inherited key is removed, so its value arrives and the
  // inherited one does not.
  EXPECT_EQ(finished.capture["env"]["OPENAI_API_KEY"], "sk-profile");
  const auto argv = finished.capture["argv"];
  // The flag belongs after the subcommand, not before it.
  EXPECT_EQ(argv[argv.size() - 2], "app-server");
  EXPECT_EQ(argv.back(), "--oss");
}

TEST_F(CodexRun, AFollowUpResumesAForkAndAReviewStartsInItsContext) {
  auto first = run(config({}, {}));
  ASSERT_EQ(first.result, ExecutorExitResult::Success);
  // Taken from the listener request, which names the conversation the first run opened.
  const std::string first_id = first.sent("addConversationListener")[0]["params"]["conversationId"];
  // Kept to compare at the end: the follow-up must work on a copy and leave this file where it
  // was.
  const auto original = SessionHandler::find_rollout_file_path(first_id);
  ASSERT_TRUE(original);

  auto follow_up = run(config({}, {}), UserMessageRequest{"More."}, first_id);
  EXPECT_EQ(follow_up.result, ExecutorExitResult::Success);
  EXPECT_EQ(follow_up.methods(), (std::vector<std::string>{"initialize", "initialized", "getAuthStatus",
                                                            "resumeConversation", "addConversationListener",
                                                            "sendUserMessage"}));
  const Json resume = follow_up.sent("resumeConversation")[0]["params"];
  const fs::path fork = resume["path"].get<std::string>();
  // The fork's file name carries an id of its own, which must differ from the first run's.
  const auto fork_id = SessionHandler::extract_session_id_from_rollout_path(fork);
  ASSERT_TRUE(fork_id);
  EXPECT_NE(*fork_id, first_id);
  // The conversation is resumed by path alone, so the other two ways to name it are sent as null.
  EXPECT_EQ(resume["conversationId"], nullptr);
  EXPECT_EQ(resume["history"], nullptr);
  // A resumed conversation gets the same parameters as a new one, passed as overrides.
  EXPECT_EQ(resume["overrides"], config({}, {}).build_new_conversation_params(worktree_, "English").to_json().get());
  // The run reports its fork's id: the conversation answer names the fork.
  EXPECT_TRUE(follow_up.logged(R"({"id":3,"result":{"conversationId":")" + *fork_id));
  EXPECT_EQ(SessionHandler::find_rollout_file_path(first_id), original);

  // The follow-up's fork is the review's starting session. The review forks once more, so its
  // thread id is compared below with its own listener request and not with `fork_id`.
  auto reviewed = run(config({}, {}), ReviewRequest{utils::json::Value(Json{{"type", "custom"}, {"instructions", "Review."}})},
                      *fork_id);
  EXPECT_EQ(reviewed.result, ExecutorExitResult::Success);
  const auto methods = reviewed.methods();
  EXPECT_EQ(methods.back(), "review/start");
  // A review replaces the prompt: no user message may go out beside it.
  EXPECT_TRUE(reviewed.sent("sendUserMessage").empty());
  const Json start = reviewed.sent("review/start")[0]["params"];
  EXPECT_EQ(start["threadId"], reviewed.sent("addConversationListener")[0]["params"]["conversationId"]);
  EXPECT_EQ(start["target"], (Json{{"type", "custom"}, {"instructions", "Review."}}));
  EXPECT_EQ(start["delivery"], nullptr);
}

TEST_F(CodexRun, TheLoginDecidesWhetherTheRunGoesOn) {
  struct Case {
    Json auth;
    bool goes_on;
  };
  // Not being logged in stops the run when the need for OpenAI's login is unstated or true. It
  // goes on when that need is explicitly false, or when a login is there.
  for (const auto& c : {Case{{{"logged_in", false}}, false}, Case{{{"logged_in", false}, {"requires_openai_auth", true}}, false},
                        Case{{{"logged_in", false}, {"requires_openai_auth", false}}, true},
                        Case{{{"logged_in", true}, {"requires_openai_auth", true}}, true}}) {
    Json a = c.auth;
    a["action"] = "auth";
    auto finished = run(config({}, {a.dump()}));
    if (c.goes_on) {
      EXPECT_EQ(finished.result, ExecutorExitResult::Success) << c.auth.dump();
      EXPECT_TRUE(finished.errors().empty());
    } else {
      EXPECT_EQ(finished.result, ExecutorExitResult::Failure) << c.auth.dump();
      // Comparing the whole list demands exactly one record, of the authentication kind.
      EXPECT_EQ(finished.errors(), std::vector<Error>{Error::auth_required("Codex authentication required")});
      // The refusal must come before a conversation is opened.
      EXPECT_TRUE(finished.sent("newConversation").empty());
    }
  }
}

TEST_F(CodexRun, AFailedStartLeavesOneRecordAndAFailure) {
  auto refused = run(config({}, {action({{"action", "error_answer"}, {"method", "newConversation"}, {"message", "boom"}})}));
  EXPECT_EQ(refused.result, ExecutorExitResult::Failure);
  // The method name and the server's message both survive into the record, behind the prefix of an
  // I/O error.
  EXPECT_EQ(refused.errors(), std::vector<Error>{Error::launch_error("I/O error: newConversation request failed: boom")});
  // The app server's answer is still logged as it came. Its id is 3 because initialize took 1 and
  // getAuthStatus 2, while the notification between them took none.
  EXPECT_TRUE(refused.logged(R"({"id":3,"error":{"code":-32603,"message":"boom"}})"));

  const std::string unknown = "0199a1b2-c3d4-4e5f-8a9b-0c1d2e3f4a5b";
  // The directory exists but holds no rollout, so the lookup gets as far as not finding the file,
  // which is the text expected below.
  fs::create_directories(dir_ / "codex" / "sessions");
  auto lost = run(config({}, {}), UserMessageRequest{"More."}, unknown);
  EXPECT_EQ(lost.result, ExecutorExitResult::Failure);
  EXPECT_EQ(lost.errors(), std::vector<Error>{Error::launch_error(
                               "Follow-up is not supported: Session not found: Could not find rollout file for "
                               "session_id: " + unknown)});

  // The fake exits before it answers anything, so the session can fail either at writing or at
  // waiting for the initialize reply.
  auto crashed = run(config({}, {action({{"action", "exit"}, {"code", 3}, {"at", "start"}})}));
  EXPECT_EQ(crashed.result, ExecutorExitResult::Failure);
  // Either the request found the pipe closed (nothing written) or the peer's end released it.
  for (const auto& e : crashed.errors()) EXPECT_EQ(e, Error::launch_error("I/O error: server was shutdown while waiting for initialize response"));
}

TEST_F(CodexRun, ACrashMidTurnFailsAndOutputThatIsNotUtf8DoesNot) {
  // The exit comes after the prompt was accepted. The session body has succeeded by then, so the
  // failure stems from the reader's end alone.
  auto crashed = run(config({}, {event("agent_message", {{"message", "half"}}), action({{"action", "exit"}, {"code", 1}})}));
  EXPECT_EQ(crashed.result, ExecutorExitResult::Failure);
  // No record is written for it: the session task returned when the start was over, and the reader
  // watch sends an exit only.
  EXPECT_TRUE(crashed.errors().empty());

  auto odd = run(config({}, {action({{"action", "print_hex"}, {"hex", "6f6b20ff20fe0d0d0a"}}),
                             action({{"action", "print"}, {"text", "plain diagnostic"}}),
                             action({{"action", "print"}, {"text", R"({"ApprovalResponse":{"call_id":"x","tool_name":"plan","approval_status":{"status":"approved"}}})"}})}));
  EXPECT_EQ(odd.result, ExecutorExitResult::Success);
  // Bytes that are not valid UTF-8 reach the log as U+FFFD, and the line is kept, with neither the
  // turn nor the reader ended by it.
  EXPECT_TRUE(odd.logged("ok \xEF\xBF\xBD \xEF\xBF\xBD"));
  EXPECT_TRUE(odd.logged("plain diagnostic"));
  // Codex cannot write the executor's own records.
  EXPECT_TRUE(odd.approvals().empty());
}

TEST_F(CodexRun, AStoppedRunEndsAsASuccessWhateverTheAppServerDoes) {
  // Once with a fake that ends on SIGTERM and once with one that ignores it; the outcome may not
  // depend on that.
  for (const bool ignores : {false, true}) {
    std::vector<std::string> actions{action({{"action", "hang"}})};
    // Placed before the hang, since the script runs in order and nothing after a hang would be
    // reached.
    if (ignores) actions.insert(actions.begin(), action({{"action", "ignore_sigterm"}}));
    auto stopped = run(config({}, actions), UserMessageRequest{"Fix it."}, std::nullopt, nullptr, [&](SpawnedChild& s) {
      // Waits for the prompt first, so the stop hits a running turn and not the start.
      await_turn();
      s.cancel->cancel();
    });
    // The token was cancelled before the output ended, and that alone makes the result a success.
    EXPECT_EQ(stopped.result, ExecutorExitResult::Success) << ignores;
  }
  // The same hang without a stop: only the app server's end ends the run, as a failure.
  auto killed = run(config({}, {action({{"action", "hang"}})}), UserMessageRequest{"Fix it."}, std::nullopt, nullptr,
                    [&](SpawnedChild& s) {
                      // Here the group is killed without touching the token, so the reader watch
                      // sees output that ended with no completed turn.
                      await_turn();
                      (void)utils::kill_process_group(s.child, {100ms, 2000ms});
                    });
  EXPECT_EQ(killed.result, ExecutorExitResult::Failure);
}

TEST_F(CodexRun, ApprovalDecisions) {
  struct Case {
    Json record;
    // The answers the approval service will give, in order. An empty queue in this table marks the
    // case where it must not be asked at all.
    std::deque<Status> outcomes;
    std::string decision;
    // The user message expected after a refusal; a refusal without a usable reason sends none.
    std::optional<std::string> feedback;
  };
  // A denial with a reason becomes "abort" and its trimmed text goes out as feedback: "  too risky
  // " gives "User feedback: too risky". A blank or absent reason gives plain "denied", and so do a
  // timeout and a status still pending. Full access is approved for the session without asking.
  const std::vector<Case> cases{
      {Json::object(), {Status{Status::Kind::approved, std::nullopt}}, "approved", std::nullopt},
      {Json::object(), {Status::denied("  too risky  ")}, "abort", "User feedback: too risky"},
      {Json::object(), {Status::denied("   ")}, "denied", std::nullopt},
      {Json::object(), {Status::denied(std::nullopt)}, "denied", std::nullopt},
      {Json::object(), {Status{Status::Kind::timed_out, std::nullopt}}, "denied", std::nullopt},
      {Json::object(), {Status{Status::Kind::pending, std::nullopt}}, "denied", std::nullopt},
      {{{"sandbox", "danger-full-access"}}, {}, "approved_for_session", std::nullopt},
  };
  for (const auto& c : cases) {
    auto approvals = std::make_shared<RecordingApprovals>(c.outcomes);
    auto finished = run(config(c.record, {exec_approval("call-1")}), UserMessageRequest{"Fix it."}, std::nullopt, approvals);
    const std::string label = c.record.dump() + " " + c.decision;
    EXPECT_EQ(finished.result, ExecutorExitResult::Success) << label;
    EXPECT_EQ(finished.decisions(), std::vector<std::string>{c.decision}) << label;
    const auto asked = approvals->asked();
    // With danger-full-access the executor decides by itself, so the service must not have seen
    // the request.
    if (c.outcomes.empty()) {
      EXPECT_TRUE(asked.empty()) << label;
    } else {
      ASSERT_EQ(asked.size(), 1u) << label;
      EXPECT_EQ(asked[0]["tool"], "bash");
      EXPECT_EQ(asked[0]["id"], "call-1");
      EXPECT_EQ(asked[0]["input"]["command"], (Json{"rm", "-rf", "build"}));
    }
    const auto records = finished.approvals();
    ASSERT_EQ(records.size(), 1u) << label;
    EXPECT_EQ(records[0].call_id, "call-1");
    EXPECT_EQ(records[0].tool_name, "codex.exec_command");
    // The record keeps the status as the service gave it, untrimmed reason included, and not the
    // word sent to the app server: a timeout is answered "denied" but logged as timed out.
    EXPECT_EQ(records[0].approval_status,
              (c.outcomes.empty() ? Status{Status::Kind::approved, std::nullopt} : c.outcomes.front()));
    // The feedback comes after the original prompt as a message of its own, so the list shows both
    // its presence and its place.
    std::vector<std::string> expected_messages{"Fix it."};
    if (c.feedback) expected_messages.push_back(*c.feedback);
    EXPECT_EQ(finished.user_messages(), expected_messages) << label;
  }

  // No outcomes are queued; the service then approves, as the decision below shows.
  auto approvals = std::make_shared<RecordingApprovals>();
  auto patched = run(config({}, {action({{"action", "patch_approval"}, {"call_id", "p-1"}})}), UserMessageRequest{"Fix it."},
                     std::nullopt, approvals);
  EXPECT_EQ(patched.decisions(), std::vector<std::string>{"approved"});
  // A patch is put to the user as the tool "edit" while the log names it "codex.apply_patch"; a
  // command is "bash" in one and "codex.exec_command" in the other.
  EXPECT_EQ(approvals->asked().at(0)["tool"], "edit");
  EXPECT_EQ(patched.approvals().at(0).tool_name, "codex.apply_patch");
}

// Codex from 0.105.0 on: threads and turns, approvals in its own words, and
// the same records in the log.
TEST_F(CodexRun, TheCurrentProtocolOpensAThreadAndAnswersApprovalsInItsWords) {
  // The version the fake reports is what moves the executor to the thread protocol; nothing in the
  // config selects it.
  const std::string current = action({{"action", "version"}, {"version", "0.169.0"}});
  auto approvals = std::make_shared<RecordingApprovals>();
  auto finished = run(config({{"model", "m1"}}, {current, exec_approval("call-1"),
                                                 action({{"action", "patch_approval"}, {"call_id", "p-1"}})}),
                      UserMessageRequest{"Fix it."}, std::nullopt, approvals);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // There is no listener request here: opening the thread is followed directly by the turn.
  EXPECT_EQ(finished.methods(),
            (std::vector<std::string>{"initialize", "initialized", "account/read", "thread/start", "turn/start"}));
  EXPECT_EQ(finished.sent("account/read")[0]["params"], (Json{{"refreshToken", false}}));
  const Json start = finished.sent("thread/start")[0]["params"];
  // The same parameters as in the conversation protocol, but rendered by to_thread_json, which has
  // names and fields of its own.
  EXPECT_EQ(start, config({{"model", "m1"}}).build_new_conversation_params(worktree_, "English").to_thread_json().get());
  EXPECT_EQ(start["model"], "m1");
  EXPECT_FALSE(start.contains("profile"));
  std::string thread;
  // The thread's id appears in the answer to the opening request, so it is looked up in the logged
  // replies. Lines that are not JSON are parsed without exceptions and skipped.
  for (const auto& line : finished.log) {
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("result") && j["result"].is_object() && j["result"].contains("thread"))
      thread = j["result"]["thread"]["id"];
  }
  ASSERT_FALSE(thread.empty());
  // The text lies directly in the input item here, without the "data" wrapper of the conversation
  // protocol.
  EXPECT_EQ(finished.sent("turn/start")[0]["params"],
            (Json{{"threadId", thread}, {"input", {{{"type", "text"}, {"text", "Fix it."}, {"text_elements", Json::array()}}}}}));
  // An approval is "accept" in this protocol, for a command and for a patch alike.
  EXPECT_EQ(finished.decisions(), (std::vector<std::string>{"accept", "accept"}));
  const auto asked = approvals->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0]["tool"], "bash");
  EXPECT_EQ(asked[0]["id"], "call-1");
  EXPECT_EQ(asked[1]["tool"], "edit");
  EXPECT_EQ(asked[1]["id"], "p-1");
  const auto records = finished.approvals();
  ASSERT_EQ(records.size(), 2u);
  // The log records use the same tool names in both protocols, so a reader of the log need not
  // know which one was spoken.
  EXPECT_EQ(records[0].tool_name, "codex.exec_command");
  EXPECT_EQ(records[1].tool_name, "codex.apply_patch");
  EXPECT_TRUE(finished.logged(R"({"method":"turn/completed")"));
  EXPECT_TRUE(finished.errors().empty());

  auto signed_out = run(config({}, {current, action({{"action", "auth"}, {"logged_in", false}})}));
  EXPECT_EQ(signed_out.result, ExecutorExitResult::Failure);
  EXPECT_EQ(signed_out.errors(), std::vector<Error>{Error::auth_required("Codex authentication required")});
  // As in the conversation protocol, nothing is opened for a signed-out user.
  EXPECT_TRUE(signed_out.sent("thread/start").empty());
}

TEST_F(CodexRun, TheCurrentProtocolForksFollowUpsAndSendsFeedbackAfterACancelledTurn) {
  const std::string current = action({{"action", "version"}, {"version", "0.169.0"}});
  // Finds the id of the thread a run worked on in the logged replies; the last reply holding a
  // thread wins, and an empty string means there was none.
  const auto thread_of = [](const CodexFinished& f) {
    std::string id;
    for (const auto& line : f.log) {
      const Json j = Json::parse(line, nullptr, false);
      if (j.is_object() && j.contains("result") && j["result"].is_object() && j["result"].contains("thread"))
        id = j["result"]["thread"]["id"];
    }
    return id;
  };
  auto first = run(config({}, {current}));
  ASSERT_EQ(first.result, ExecutorExitResult::Success);
  const std::string first_id = thread_of(first);
  ASSERT_FALSE(first_id.empty());

  auto approvals = std::make_shared<RecordingApprovals>(std::deque<Status>{Status::denied("  too risky  ")});
  auto follow_up = run(config({}, {current, exec_approval("call-1")}), UserMessageRequest{"More."}, first_id, approvals);
  EXPECT_EQ(follow_up.result, ExecutorExitResult::Success);
  // The app server makes the fork itself, so the request names the original thread and no rollout
  // file is involved.
  EXPECT_EQ(follow_up.sent("thread/fork")[0]["params"]["threadId"], first_id);
  const std::string fork_id = thread_of(follow_up);
  EXPECT_NE(fork_id, first_id);
  // A denial with a reason is "cancel" here, where the conversation protocol says "abort".
  EXPECT_EQ(follow_up.decisions(), std::vector<std::string>{"cancel"});
  std::vector<std::string> turns;
  for (const auto& m : follow_up.sent("turn/start")) {
    EXPECT_EQ(m["params"]["threadId"], fork_id);
    turns.push_back(m["params"]["input"][0]["text"]);
  }
  // The cancelled turn does not end the run: the trimmed reason follows in a second turn on the
  // same fork.
  EXPECT_EQ(turns, (std::vector<std::string>{"More.", "User feedback: too risky"}));
  // The file-based resume must not be used beside the fork.
  EXPECT_TRUE(follow_up.sent("resumeConversation").empty());

  auto reviewed = run(config({}, {current}), ReviewRequest{utils::json::Value(Json{{"type", "custom"}, {"instructions", "Review."}})},
                      fork_id);
  EXPECT_EQ(reviewed.result, ExecutorExitResult::Success);
  EXPECT_EQ(reviewed.methods().back(), "review/start");
  // The review gets a fork of `fork_id`, so its thread is the one opened in this last run.
  EXPECT_EQ(reviewed.sent("review/start")[0]["params"]["threadId"], thread_of(reviewed));
}

// How a version reads decides the protocol; one that takes neither ends the run in words.
TEST_F(CodexRun, AVersionThatSpeaksNeitherProtocolGetsOneErrorNamingIt) {
  // The fake reports a version that reads as the conversation protocol but accepts only thread
  // methods. The executor therefore picks getAuthStatus, and the fake refuses it.
  auto refused = run(config({}, {action({{"action", "version"}, {"version", "0.1.0"}, {"protocol", "thread"}})}));
  EXPECT_EQ(refused.result, ExecutorExitResult::Failure);
  // The list of known methods that would follow in the refusal is cut off, and the version comes
  // from the client. The comparison also demands that this is the only record.
  EXPECT_EQ(refused.errors(), std::vector<Error>{Error::launch_error(
                                  "Codex 0.1.0 does not speak an app-server protocol Zelqo knows: Invalid request: "
                                  "unknown variant `getAuthStatus`")});
  // A refusal that begins with "error" and names no request id must not stand in the log beside
  // the record made from it.
  EXPECT_FALSE(refused.logged(R"({"error":)"));
}

// Every message of a run, each way, checked against the schema the program
// prints of its own protocol (generate-json-schema, cut to these messages):
// the fake speaks as each version does, and so does the executor.
TEST_F(CodexRun, EveryMessageEachWayFitsTheProgramsOwnSchema) {
  // One version from each side of the protocol change, so both dialects are checked.
  for (const std::string version : {"0.98.0", "0.169.0"}) {
    SCOPED_TRACE(version);
    const Json schema = Json::parse(std::ifstream(fs::path(ZQ_CODEX_SCHEMAS) / (version + ".json")));
    const bool thread = version != "0.98.0";
    std::vector<std::string> actions{action({{"action", "version"}, {"version", version}}), exec_approval("call-1"),
                                     action({{"action", "patch_approval"}, {"call_id", "p-1"}})};
    // Completed items are notifications of the thread protocol, so the other version gets none.
    if (thread)
      for (const Json& item : {Json{{"type", "agentMessage"}, {"id", "m1"}, {"text", "Done."}},
                               Json{{"type", "commandExecution"}, {"id", "c1"}, {"command", "ls"}, {"cwd", "/w"},
                                    {"commandActions", Json::array()}, {"status", "completed"}, {"exitCode", 0},
                                    {"aggregatedOutput", "a\n"}}})
        actions.push_back(action({{"action", "notify"}, {"method", "item/completed"}, {"params", {{"item", item}}}}));
    // The command is approved and the patch denied with a reason, so both kinds of answer and the
    // feedback message are among the checked traffic.
    auto approvals = std::make_shared<RecordingApprovals>(
        std::deque<Status>{Status{Status::Kind::approved, std::nullopt}, Status::denied("no")});
    auto first = run(config({}, actions), UserMessageRequest{"Fix it."}, std::nullopt, approvals);
    ASSERT_EQ(first.result, ExecutorExitResult::Success);
    std::string session;
    for (const auto& line : first.log) {
      const Json j = Json::parse(line, nullptr, false);
      if (!j.is_object() || !j.contains("result") || !j["result"].is_object()) continue;
      // Either protocol's answer fills the same variable: a thread object in one, a conversation
      // id in the other.
      if (j["result"].contains("thread")) session = j["result"]["thread"]["id"];
      if (j["result"].contains("conversationId")) session = j["result"]["conversationId"];
    }
    // Only the version action is reused; this run is there for the messages of a fork or a resume.
    auto follow_up = run(config({}, {actions[0]}), UserMessageRequest{"More."}, session);
    ASSERT_EQ(follow_up.result, ExecutorExitResult::Success);

    for (const CodexFinished* finished : {&first, &follow_up}) {
      // Two maps because each side numbers its own requests: the same id can stand for a client
      // request and for an unrelated server request. The keys are dumped JSON, so the number 1 and
      // the string "1" stay apart.
      std::map<std::string, std::string> asked_by_client, asked_by_server;  // request id -> method
      std::vector<Json> client, server;
      for (const auto& line : finished->capture["stdin_lines"]) client.push_back(Json::parse(line.get<std::string>()));
      for (const auto& line : finished->log) {
        const Json j = Json::parse(line, nullptr, false);
        // The log mixes the app server's lines with the executor's own records. Those are taken
        // out, as are lines that are not JSON objects, and the rest is the server's side.
        if (j.is_object() && !Error::read(line) && !Approval::read(line)) server.push_back(j);
      }
      // The ids are gathered before anything is checked, because a reply carries only an id and
      // its method has to be looked up.
      for (const auto& m : client)
        if (m.contains("method") && m.contains("id")) asked_by_client[m["id"].dump()] = m["method"];
      for (const auto& m : server)
        if (m.contains("method") && m.contains("id")) asked_by_server[m["id"].dump()] = m["method"];
      const auto check = [&](const char* group, const std::string& method, const Json& value, const Json& message) {
        const auto& schemas = schema[group];
        // A method the schema does not list is a failure in itself, not something to skip; a
        // misspelt request would otherwise pass unseen.
        if (!schemas.contains(method)) {
          ADD_FAILURE() << group << " has no " << method << ": " << message.dump();
          return;
        }
        if (auto problem = test::schema_problem(schema, schemas[method], value))
          ADD_FAILURE() << *problem << " in " << message.dump();
      };
      for (const auto& m : client) {
        // Client notifications have no id and are not checked. A reply is matched with the
        // server's request, and at() throws if it answers one that was never made.
        if (m.contains("method") && m.contains("id")) check("client_requests", m["method"], m, m);
        else if (m.contains("result")) check("responses", asked_by_server.at(m["id"].dump()), m["result"], m);
      }
      for (const auto& m : server) {
        if (m.contains("method") && m.contains("id")) {
          check("server_requests", m["method"], m, m);
        } else if (m.contains("method")) {
          // The conversation protocol's events are the program's own event records, not in this cut.
          if (!m["method"].get<std::string>().starts_with("codex/event/")) check("server_notifications", m["method"], m, m);
        } else if (m.contains("result") && asked_by_client.contains(m["id"].dump()) &&
                   schema["responses"].contains(asked_by_client[m["id"].dump()])) {
          // Replies of the server are checked only where the request is known and the cut schema
          // has an entry for its answer, so error answers and methods left out of the cut pass by.
          check("responses", asked_by_client[m["id"].dump()], m["result"], m);
        }
      }
    }
  }
}

TEST(CodexProtocol, TheVersionInTheUserAgentChoosesTheProtocol) {
  using P = AppServerProtocol;
  // The change lies between 0.104.3 and 0.105.0, whatever the client name before the slash. A
  // version needs three numbers, so "0.169" is none, and "0.169.0beta" is none either, while a
  // suffix after a hyphen, as in "1.2.0-alpha.3", is accepted.
  const std::pair<const char*, std::optional<P>> cases[] = {
      {"zelqo-codex-executor/0.98.0 (Debian 12.0.0; x86_64) xterm (zelqo-codex-executor; 0.9.0)", P::conversation},
      {"codex_cli_rs/0.104.3 (Mac OS 15.1; arm64)", P::conversation},
      {"zelqo-codex-executor/0.105.0 (Debian 12.0.0; x86_64)", P::thread},
      {"zelqo-codex-executor/0.169.0 (Debian 12.0.0; x86_64) xterm (zelqo-codex-executor; 0.9.0)", P::thread},
      {"x/1.2.0-alpha.3", P::thread},
      {"fake/0.98.0", P::conversation},
      {"no version at all", std::nullopt},
      {"x/0.169", std::nullopt},
      {"x/0.169.0beta", std::nullopt},
  };
  for (const auto& [agent, protocol] : cases) {
    const auto version = version_from_user_agent(agent);
    EXPECT_EQ(version.has_value(), protocol.has_value()) << agent;
    // An agent string without a readable version falls back to the conversation protocol.
    EXPECT_EQ(protocol_for(version), protocol.value_or(P::conversation)) << agent;
  }
  EXPECT_EQ(codex_named(version_from_user_agent("x/0.169.0 (y)")), "Codex 0.169.0");
  // Without a version the error text still has a subject to name.
  EXPECT_EQ(codex_named(std::nullopt), "This Codex");
}

TEST_F(CodexRun, RequestsTheExecutorCannotAnswer) {
  // No approval service: the request goes unanswered and the run fails.
  auto unserved = run(config({}, {exec_approval("call-1")}));
  // With no decision to send, the run must end as a failure and not wait for an answer that cannot
  // come.
  EXPECT_EQ(unserved.result, ExecutorExitResult::Failure);
  EXPECT_TRUE(unserved.decisions().empty());

  auto unknown = run(config({}, {action({{"action", "request"}, {"method", "somethingNew"}, {"params", {{"a", 1}}}})}));
  EXPECT_EQ(unknown.result, ExecutorExitResult::Success);
  // A request of an unknown method is answered with a null result, so the app server is not left
  // waiting and the turn can complete. The id is 0, the fake's own count for its first request.
  EXPECT_EQ(unknown.capture["stdin_lines"].back(), R"({"id":0,"result":null})");

  // The fake does not wait for a reply here, because none comes: this method is known but not
  // served, and the run fails.
  auto unsupported = run(config({}, {action({{"action", "request"}, {"method", "item/tool/call"}, {"wait", false}})}));
  EXPECT_EQ(unsupported.result, ExecutorExitResult::Failure);
  EXPECT_TRUE(unsupported.logged(R"({"id":0,"method":"item/tool/call")"));
  // Searches for the id followed by a comma, the way an answer would begin, and demands that no
  // line sent to the app server has it.
  for (const auto& line : unsupported.capture["stdin_lines"]) EXPECT_EQ(line.get<std::string>().find(R"("id":0,)"), std::string::npos);
}

TEST_F(CodexRun, ThePlanGateHoldsCommandsUntilThePlanIsApproved) {
  // The fake pauses its script until this file exists, which lets a case place a plan before the
  // first command asks for approval.
  const fs::path go = dir_ / "go";
  const std::string plan_text = "1. Add tests\n2. Fix";
  const auto put_plan = [&](PendingPlanInfo plan) {
    await_turn();
    // take removes the entry, so each run's hand-over can be fetched once.
    auto item = hand_overs_->take(worktree_);
    ASSERT_TRUE(item);
    // The slot and the plan are passed as parameters, not captured: parameters are copied into the
    // coroutine's frame, while captures would stay in the closure object.
    auto setting = [](std::shared_ptr<PendingPlanSlot> slot, PendingPlanInfo p) -> asio::awaitable<void> {
      auto locking = slot->mutex.lock();
      auto guard = co_await std::move(locking);
      slot->plan = std::move(p);
    };
    test::on_test_runtime(setting(item->pending_plan, std::move(plan)));
    // Written only after the plan is in the slot; the other way round the first command could slip
    // past the gate.
    std::ofstream(go) << "go";
  };

  // Denied with a reason: the command is refused, and so is the next one, unasked.
  auto approvals = std::make_shared<RecordingApprovals>(std::deque<Status>{Status::denied("Needs tests")});
  const std::vector<std::string> actions{action({{"action", "await_file"}, {"path", go.string()}}), exec_approval("c1"),
                                         exec_approval("c2")};
  auto denied = run(config({{"plan", true}, {"sandbox", "workspace-write"}}, actions), UserMessageRequest{"Plan it."},
                    std::nullopt, approvals, [&](SpawnedChild&) { put_plan({plan_text, "plan-1"}); });
  EXPECT_EQ(denied.result, ExecutorExitResult::Success);
  const auto asked = approvals->asked();
  ASSERT_EQ(asked.size(), 1u);
  // The service is asked about the plan, with the plan's text and id, and not about the command
  // that set it off.
  EXPECT_EQ(asked[0], (Json{{"tool", "plan"}, {"input", {{"plan", plan_text}}}, {"id", "plan-1"}}));
  // The second command is refused on the strength of the first decision, without another question.
  EXPECT_EQ(denied.decisions(), (std::vector<std::string>{"abort", "abort"}));
  const std::string feedback = "User feedback: User denied the plan: Needs tests" + std::string(kPlanDeniedFeedbackSuffix);
  // The feedback goes out once for each refused command, so it stands there twice.
  EXPECT_EQ(denied.user_messages(), (std::vector<std::string>{"Plan it.", feedback, feedback}));
  EXPECT_EQ(denied.approvals(), (std::vector<Approval>{{"plan-1", "plan", Status::denied("Needs tests")}}));
  // The file of the first run would let the next fake pass its pause at once.
  std::filesystem::remove(go);

  // A second plan published while the first is decided is dropped with the
  // slot: the decision is the first plan's, and commands then go ahead.
  auto deciding = std::make_shared<RecordingApprovals>();
  std::shared_ptr<PendingPlanSlot> slot;
  // Publishes the second plan during the first decision only.
  deciding->on_ask = [&]() -> asio::awaitable<void> {
    // The exchange empties the variable, so only the first question publishes a second plan; the
    // later ones for the commands find null and return.
    auto s = std::exchange(slot, nullptr);
    if (!s) co_return;
    auto locking = s->mutex.lock();
    auto guard = co_await std::move(locking);
    s->plan = PendingPlanInfo{"second", "plan-2"};
  };
  auto approved = run(config({{"plan", true}, {"sandbox", "workspace-write"}}, actions), UserMessageRequest{"Plan it."},
                      std::nullopt, deciding, [&](SpawnedChild&) {
                        await_turn();
                        auto item = hand_overs_->take(worktree_);
                        ASSERT_TRUE(item);
                        // Set before the go file is written, so the callback finds the slot when
                        // the first question arrives.
                        slot = item->pending_plan;
                        auto setting = [](std::shared_ptr<PendingPlanSlot> s) -> asio::awaitable<void> {
                          auto locking = s->mutex.lock();
                          auto guard = co_await std::move(locking);
                          s->plan = PendingPlanInfo{"first", "plan-1"};
                        };
                        test::on_test_runtime(setting(slot));
                        std::ofstream(go) << "go";
                      });
  EXPECT_EQ(approved.result, ExecutorExitResult::Success);
  std::vector<std::string> tools;
  for (const auto& a : deciding->asked()) tools.push_back(a["tool"]);
  // One plan question and then both commands: "plan-2" was never put to the user.
  EXPECT_EQ(tools, (std::vector<std::string>{"plan", "bash", "bash"}));
  EXPECT_EQ(approved.approvals().at(0), (Approval{"plan-1", "plan", Status{Status::Kind::approved, std::nullopt}}));
  EXPECT_EQ(approved.decisions(), (std::vector<std::string>{"approved", "approved"}));
}

// The real loop: the fake publishes a plan, the normalizer of the run's log
// presents it and hands it over, the session's plan listener asks for it, and
// the decision gates the next command.
TEST_F(CodexRun, ANormalizedPlanReachesThePlanGateAndItsDecisionGatesTheNextCommand) {
  const fs::path go = dir_ / "go";
  // The form the normalizer gives the update below: the explanation, an empty line, then one
  // unchecked box for each pending step.
  const std::string plan_text = "Fix the parser\n\n- [ ] Add tests\n- [ ] Fix";
  const std::vector<std::string> actions{
      event("plan_update", {{"explanation", "Fix the parser"},
                            {"plan", {{{"step", "Add tests"}, {"status", "pending"}}, {{"step", "Fix"}, {"status", "pending"}}}}}),
      action({{"action", "await_file"}, {"path", go.string()}}), exec_approval("c1")};
  struct Case {
    // The user's answer to the plan, the decision then sent for the command, and the tools asked
    // about in order. After a denied plan the command is refused without a question, so "plan"
    // stands alone.
    Status outcome;
    std::string decision;
    std::vector<std::string> tools;
  };
  for (const auto& c : {Case{Status{Status::Kind::approved, std::nullopt}, "approved", {"plan", "bash"}},
                        Case{Status::denied("Needs tests"), "abort", {"plan"}}}) {
    // Both cases of the loop share the path, so the file has to go before the next fake starts.
    std::filesystem::remove(go);
    // A fresh store for each case makes run() forward the output into it, which is where the
    // normalizer reads.
    log_store_ = utils::MsgStore::create();
    auto approvals = std::make_shared<RecordingApprovals>(std::deque<Status>{c.outcome});
    std::vector<bool> plan_entry_created;  // at each ask for the plan
    approvals->on_ask = [&]() -> asio::awaitable<void> {
      const auto asked = approvals->asked().back();
      // Checked at the moment of asking: the plan's entry must already be in the log and still
      // undecided, so the user can see what the question is about.
      if (asked["tool"] == "plan") plan_entry_created.push_back(codex_created_tool_use(*log_store_, asked["id"].get<std::string>()));
      co_return;
    };
    auto finished = run(config({{"plan", true}, {"sandbox", "workspace-write"}}, actions), UserMessageRequest{"Plan it."},
                        std::nullopt, approvals, [&](SpawnedChild&) {
                          auto item = hand_overs_->take(worktree_);
                          ASSERT_TRUE(item);
                          // Started on the same slot and sender the session was given, which
                          // closes the loop from the log back to the session's listener.
                          normalize_logs(log_store_, worktree_, item->pending_plan, item->plan_sender,
                                         test::test_runtime().executor());
                          // Holds the fake back until the plan question was asked, for about a
                          // minute at most. If it never comes, the script goes on and the checks
                          // below fail.
                          for (int i = 0; i < 6000 && approvals->asked().empty(); ++i)
                            std::this_thread::sleep_for(10ms);
                          std::ofstream(go) << "go";
                        });
    const std::string label = c.decision;
    EXPECT_EQ(finished.result, ExecutorExitResult::Success) << label;
    const auto asked = approvals->asked();
    std::vector<std::string> tools;
    for (const auto& a : asked) tools.push_back(a["tool"]);
    EXPECT_EQ(tools, c.tools) << label;
    ASSERT_FALSE(asked.empty()) << label;
    EXPECT_EQ(asked[0]["input"], (Json{{"plan", plan_text}})) << label;
    // The plan comes without an id from the fake, so one is made for it; only the prefix is fixed.
    EXPECT_TRUE(asked[0]["id"].get<std::string>().starts_with("plan-")) << label;
    // One element means the plan was asked about once, and true means its entry stood in "created"
    // at that time.
    EXPECT_EQ(plan_entry_created, std::vector<bool>{true}) << label;
    EXPECT_EQ(finished.decisions(), std::vector<std::string>{c.decision}) << label;
    ASSERT_FALSE(finished.approvals().empty()) << label;
    // The first record is the plan's, under the id the question carried, with the user's outcome
    // unchanged.
    EXPECT_EQ(finished.approvals()[0], (Approval{asked[0]["id"], "plan", c.outcome})) << label;
    if (c.outcome.kind == Status::Kind::denied) {
      // The denial aborts the turn; the feedback then follows as the next message.
      EXPECT_TRUE(finished.logged(R"({"method":"codex/event/turn_aborted")")) << label;
      const auto messages = finished.user_messages();
      // Only a lower bound, as a refused command may send the feedback again; the first one after
      // the prompt is compared in full.
      ASSERT_GE(messages.size(), 2u) << label;
      EXPECT_EQ(messages[1], "User feedback: User denied the plan: Needs tests" + std::string(kPlanDeniedFeedbackSuffix));
    } else {
      EXPECT_EQ(finished.user_messages(), std::vector<std::string>{"Plan it."}) << label;
    }
  }
  log_store_.reset();
}

TEST_F(CodexRun, TheCommitReminderGoesOutOnceWhenWorkIsUncommitted) {
  test::GitRepo repo(worktree_);
  repo.write("a.txt", "a");
  // With everything committed there is nothing to be reminded of, even though the reminder is
  // switched on.
  repo.commit_all("first");
  auto clean = run(config({}, {}), UserMessageRequest{"Fix it."}, std::nullopt, nullptr, {}, env(true));
  EXPECT_EQ(clean.result, ExecutorExitResult::Success);
  EXPECT_EQ(clean.user_messages(), std::vector<std::string>{"Fix it."});

  repo.write("a.txt", "changed");
  auto dirty = run(config({}, {}), UserMessageRequest{"Fix it."}, std::nullopt, nullptr, {}, env(true));
  EXPECT_EQ(dirty.result, ExecutorExitResult::Success);
  const auto messages = dirty.user_messages();
  // The file is still uncommitted after the reminder's turn, yet no third message follows: one
  // reminder for a run.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].starts_with("Please commit.\n")) << messages[1];
  // The reminder's text is followed by what is uncommitted, so the changed file must be named in
  // it.
  EXPECT_NE(messages[1].find("a.txt"), std::string::npos) << messages[1];
  int completions = 0;
  for (const auto& line : dirty.log) completions += line.starts_with(R"({"method":"codex/event/task_complete")");
  // One completion for the prompt and one for the reminder. The run has to go on past the first,
  // or the reminder would get no turn.
  EXPECT_EQ(completions, 2);

  // The thread protocol reminds in a turn of its own, once.
  auto current = run(config({}, {action({{"action", "version"}, {"version", "0.169.0"}})}), UserMessageRequest{"Fix it."},
                     std::nullopt, nullptr, {}, env(true));
  EXPECT_EQ(current.result, ExecutorExitResult::Success);
  const auto turns = current.sent("turn/start");
  // The worktree is still dirty from above, so the prompt's turn is followed by exactly one more.
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_TRUE(turns[1]["params"]["input"][0]["text"].get<std::string>().starts_with("Please commit.\n"));
}

TEST(CodexPlanHandOvers, OneItemPerRunDirectoryTheLatestWins) {
  test::TempDir dir;
  fs::create_directories(dir / "a");
  PlanHandOvers table;
  auto first = std::make_shared<PendingPlanSlot>();
  auto second = std::make_shared<PendingPlanSlot>();
  table.put(dir / "a", PlanHandOver{first, nullptr});
  // Another spelling of the same directory: "a/../a" leads to the same key, so the entry is
  // replaced and the size stays 1.
  table.put(dir / "a" / ".." / "a", PlanHandOver{second, nullptr});
  EXPECT_EQ(table.size(), 1u);
  auto taken = table.take(dir / "a");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->pending_plan, second);
  // Taking an entry removes it, so a second take finds nothing.
  EXPECT_FALSE(table.take(dir / "a"));

  // A run that ended leaves nothing to hand out.
  auto [sender, receiver] = plan_channel();
  // Held in an optional so that the case can destroy the receiver at a chosen point, as the end of
  // a session would.
  std::optional<PlanReceiver> session;
  session.emplace(std::move(receiver));
  table.put(dir / "a", PlanHandOver{first, std::make_shared<PlanSender>(std::move(sender))});
  table.put(dir / "b", PlanHandOver{second, nullptr});
  table.prune();
  // Nothing goes yet: the receiver of "a" is still alive, and "b" has no sender whose channel
  // could have closed.
  EXPECT_EQ(table.size(), 2u);
  session.reset();
  table.prune();
  // With the receiver gone only "a" counts as ended; the entry without a sender stays and can
  // still be taken.
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.take(dir / "b"));
}

}  // namespace
}  // namespace zq::executors::agents::codex
