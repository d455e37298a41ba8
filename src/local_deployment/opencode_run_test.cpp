// OpenCode turns through the services: an attempt's agent run with the fake's
// OpenCode server as the OPENCODE profile, its event stream normalized into
// the conversation, its commit in the worktree and its session forked by a
// follow-up; an event stream that breaks and is refused on its way;
// approvals, a stop during one, and the plan gate.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>

#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process_logs.h"
#include "executors/agents/opencode/server_limits.h"
#include "local_deployment/after_run_fixture.h"
#include "tests/support/log_capture.h"
#include "utils/json/record.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

// Each test scripts the fake through server_plays(), starts an attempt with one of the profile's
// variants, and then checks both ends: the stored rows and conversation entries on our side, and
// on the other the capture file with the requests the fake received. server_plays() must come
// before the start, since it writes both the scenario and the profiles.
class OpencodeRun : public AfterRunFixture {
 protected:
  // The fake plays `actions` (after its capture) for every variant.
  void server_plays(const std::vector<json>& actions) {
    // These two lines stand ahead of every scenario. The reply gives claude-sonnet a context limit
    // of 200000, the figure a turn's token entry is expected to show.
    std::vector<std::string> lines{
        json{{"action", "capture"}, {"path", capture_.string()}, {"env", {"OPENCODE_SERVER_PASSWORD"}}}.dump(),
        json{{"action", "reply"},
             {"method", "GET"},
             {"path", "/config/providers"},
             {"body", json{{"providers", {{{"id", "anthropic"}, {"models", {{"claude-sonnet", {{"limit", {{"context", 200000}}}}}}}}}},
                           {"default", json::object()}}.dump()}}
            .dump()};
    for (const auto& a : actions) lines.push_back(a.dump());
    const auto command = test::fake_agent_command(scenario_, lines);
    // All three variants run the same command and so the same scenario; they differ only in
    // auto_approve and plan. A scenario with a permission question needs APPROVALS or PLAN for the
    // question to wait for an answer.
    write_profiles("OPENCODE", {{"DEFAULT", {{"base_command_override", command}}},
                                {"APPROVALS", {{"base_command_override", command}, {"auto_approve", false}}},
                                {"PLAN", {{"base_command_override", command}, {"auto_approve", false}, {"plan", true}}}});
  }

  static executors::ExecutorProfileId opencode(const std::string& variant = "DEFAULT") {
    return {executors::BaseCodingAgent::OPENCODE, variant, std::nullopt, std::nullopt};
  }

  // A step for the "steps" of a turn. The mark {session} inside the events is written out as it
  // stands, because the script exists before the run has a session.
  static json event(json value) { return {{"event", std::move(value)}}; }
  // `text` is the whole part so far and `delta` only what was added: "Hel" with "Hel", then
  // "Hello" with "lo". The entry must end as "Hello", not as the two texts joined.
  static json text_delta(const std::string& text, const std::string& delta) {
    return event({{"type", "message.part.updated"},
                  {"properties",
                   {{"part", {{"type", "text"}, {"sessionID", "{session}"}, {"messageID", "a1"}, {"text", text}}},
                    {"delta", delta}}}});
  }
  // `extra` is merged into the state's top level, beside status and input, and would replace a key
  // of the same name. The fixed callID makes successive calls updates of one tool call.
  static json bash(const std::string& status, json extra = json::object()) {
    json state = {{"status", status}, {"input", {{"command", "echo hi"}}}};
    state.update(extra);
    return event({{"type", "message.part.updated"},
                  {"properties",
                   {{"part",
                     {{"type", "tool"},
                      {"sessionID", "{session}"},
                      {"messageID", "a1"},
                      {"callID", "call_bash"},
                      {"tool", "bash"},
                      {"state", state}}}}}});
  }
  // messageID and callID match those of bash(), which ties the question to the tool call already
  // announced as pending. `id` is what the reply's path must carry.
  static json asks(const std::string& id) {
    return event({{"type", "permission.asked"},
                  {"properties",
                   {{"id", id},
                    {"sessionID", "{session}"},
                    {"permission", "bash"},
                    {"patterns", {"echo hi"}},
                    {"tool", {{"messageID", "a1"}, {"callID", "call_bash"}}}}}});
  }

  // Parsing does not throw: a missing or incomplete file gives a discarded value, which requests()
  // turns into an empty list. Tests that index the result directly do so after the run has been
  // settled.
  json captured() const { return json::parse(std::ifstream(capture_), nullptr, false); }
  // The requests the fake received for that method and path (without the query).
  std::vector<json> requests(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    const auto capture = captured();
    if (!capture.is_object()) return out;
    for (const auto& r : capture["requests"]) {
      const auto target = r["target"].get<std::string>();
      // "/event?x=1" is compared as "/event"; without a "?" find() gives npos and substr() keeps
      // the whole target. The match is exact, so "/session/ses_1/message" does not count the
      // fork's messages.
      if (r["method"] == method && target.substr(0, target.find('?')) == path) out.push_back(r);
    }
    return out;
  }

  fs::path scenario_ = tmp_ / "opencode-scenario.jsonl";
  fs::path capture_ = tmp_ / "opencode-capture.json";
};

TEST_F(OpencodeRun, ATurnIsNormalizedCommittedAndForkedByAFollowUp) {
  server_plays({{{"action", "turn"},
                 {"steps",
                  {event({{"type", "message.updated"},
                          {"properties",
                           {{"info",
                             {{"id", "a1"},
                              {"sessionID", "{session}"},
                              {"role", "assistant"},
                              {"providerID", "anthropic"},
                              {"modelID", "claude-sonnet"}}}}}}),
                   text_delta("Hel", "Hel"), text_delta("Hello", "lo"), bash("running"),
                   bash("completed", {{"output", "hi\n"}, {"title", "echo hi"}}),
                   event({{"type", "todo.updated"},
                          {"properties",
                           {{"sessionID", "{session}"},
                            {"todos", {{{"id", "1"}, {"content", "Greet"}, {"status", "completed"}, {"priority", "high"}}}}}}}),
                   {{"write", "hello.txt"}, {"content", "hello\n"}}, {{"commit", "Add a greeting"}},
                   event({{"type", "message.updated"},
                          {"properties",
                           {{"info",
                             {{"id", "a1"},
                              {"sessionID", "{session}"},
                              {"role", "assistant"},
                              {"providerID", "anthropic"},
                              {"modelID", "claude-sonnet"},
                              {"time", {{"created", 1}, {"completed", 2}}},
                              {"tokens", {{"input", 100}, {"output", 20}}}}}}}})}}}});
  // Set up before the attempt starts, so that the password check below covers the log lines of the
  // whole run.
  test::LogCapture logs;
  const auto ws = attempt_workspace();
  const auto run = start_attempt(ws, opencode("DEFAULT"));
  settle(run.session_id);
  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);
  EXPECT_EQ(row(run.id).exit_code, 0);

  const auto all = entries(run.id);
  std::vector<std::string> contents;
  for (const auto& e : all) contents.push_back(e.value("content", ""));
  // One entry although two message.updated events name the model: the second must not add it
  // again.
  EXPECT_EQ(std::ranges::count(contents, "model: claude-sonnet  provider: anthropic"), 1);
  EXPECT_EQ(std::ranges::count(contents, "Hello"), 1);
  // 100 input and 20 output tokens make 120; the window is the limit from the providers reply.
  EXPECT_EQ(std::ranges::count(contents, "Tokens used: 120 / Context window: 200000"), 1);
  const auto bash_entry = std::ranges::find_if(all, [](const json& e) {
    return e["entry_type"].value("tool_name", "") == "bash";
  });
  ASSERT_NE(bash_entry, all.end());
  EXPECT_EQ((*bash_entry)["entry_type"]["status"]["status"], "success") << bash_entry->dump();
  // dump() escapes the newline, so the text looked for is a backslash followed by an n.
  EXPECT_NE(bash_entry->dump().find("hi\\n"), std::string::npos) << bash_entry->dump();
  EXPECT_TRUE(std::ranges::any_of(all, [](const json& e) { return e.dump().find("Greet") != std::string::npos &&
                                                                    e["entry_type"].value("tool_name", "") == "todo"; }))
      << json(all).dump();

  const auto app = worktree(reload(ws.id), "app");
  EXPECT_EQ(commit_count(app), "2\n");
  // The scripted commit is still the newest, so the steps after the run put no commit of their own
  // on top of it.
  EXPECT_EQ(last_message(app), "Add a greeting\n\n");
  const auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), run.id);
  // The lookup can fail, and it can succeed without finding a turn; both are ruled out before the
  // turn is read.
  ASSERT_TRUE(turn && *turn);
  EXPECT_EQ((*turn)->agent_session_id, "ses_1");
  const auto prompts = requests("POST", "/session/ses_1/message");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0]["body"].get<std::string>().find("Write a greeting."), std::string::npos);

  // The password is the server's secret: in no stored row of the run's output and no log line.
  const auto password = captured()["env"]["OPENCODE_SERVER_PASSWORD"].get<std::string>();
  // An empty password would be found at the start of any text, and the searches below would mean
  // nothing. For the same reason the stored rows must not be empty, or the loop would check
  // nothing.
  ASSERT_FALSE(password.empty());
  const auto rows = db::models::ExecutionProcessLogs::find_by_execution_id(pool(), run.id);
  ASSERT_TRUE(rows);
  EXPECT_FALSE(rows->empty());
  for (const auto& stored : *rows) EXPECT_EQ(stored.logs.find(password), std::string::npos);
  EXPECT_EQ(logs.count(password), 0);

  // The follow-up names ses_1 and plays the same scenario again. The session must be forked once
  // and the new prompt sent to ses_1-fork, leaving ses_1 as the first run ended it.
  const auto next = start_and_settle(
      reload(ws.id), db::models::Session{*db::models::Session::find_by_id(pool(), run.session_id).value()},
      executors::ExecutorAction(executors::CodingAgentFollowUpRequest{"go on", "ses_1", std::nullopt, opencode(), "app"}),
      ExecutionProcessRunReason::codingagent);
  EXPECT_EQ(next.status, ExecutionProcessStatus::completed);
  EXPECT_EQ(requests("POST", "/session/ses_1/fork").size(), 1u);
  EXPECT_EQ(requests("POST", "/session/ses_1-fork/message").size(), 1u);
}

// Back-offs as long as the run's wait, unless the stream's retry shortens them.
struct OpencodeRunSlowReconnection {
  // The limits are shared by the whole process, so this object has to exist before the run starts
  // and outlive it.
  OpencodeRunSlowReconnection() {
    executors::agents::opencode::ServerLimits limits;
    limits.reconnect_base = std::chrono::minutes(10);
    executors::agents::opencode::set_server_limits(limits);
  }
  // Puts back the default limits, not those found at construction.
  ~OpencodeRunSlowReconnection() { executors::agents::opencode::set_server_limits({}); }
};

TEST_F(OpencodeRun, TheEventStreamIsFollowedAcrossADropAndARefusedReconnection) {
  const OpencodeRunSlowReconnection slow;
  auto model = event({{"type", "message.updated"},
                      {"properties",
                       {{"info",
                         {{"id", "a1"},
                          {"sessionID", "{session}"},
                          {"role", "assistant"},
                          {"providerID", "anthropic"},
                          {"modelID", "claude-sonnet"}}}}}});
  // "split" sits beside "event" in the step, so it is an instruction to the fake and no part of
  // the event's JSON.
  model["split"] = true;
  // The first connection ends after the greeting's start; the second is refused.
  server_plays({{{"action", "event_connection"}, {"close_after", 4}},
                {{"action", "event_connection"}, {"status", 503}, {"body", "restarting"}},
                {{"action", "turn"},
                 {"steps",
                  {{{"retry", 100}}, {{"comment", "keep-alive"}}, model, text_delta("Hi", "Hi"),
                   text_delta("Hi {invalid}there", " {invalid}there")}}}});
  const auto ws = attempt_workspace();
  const auto run = start_attempt(ws, opencode("DEFAULT"));
  settle(run.session_id);
  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);
  EXPECT_EQ(row(run.id).exit_code, 0);

  std::vector<std::string> contents;
  for (const auto& e : entries(run.id)) contents.push_back(e.value("content", ""));
  // One model entry also shows that reconnecting did not deliver an event a second time.
  EXPECT_EQ(std::ranges::count(contents, "model: claude-sonnet  provider: anthropic"), 1) << json(contents).dump();
  EXPECT_EQ(std::ranges::count(contents, "Hi \uFFFDthere"), 1) << json(contents).dump();
  // A comment line in an event stream only keeps the connection open and must not reach the
  // conversation.
  EXPECT_EQ(json(contents).dump().find("keep-alive"), std::string::npos);
  // The refusal is told once, with the status and the body "restarting", yet the run still
  // completes with exit code 0.
  EXPECT_EQ(std::ranges::count(contents, "OpenCode event stream reconnect failed: I/O error: OpenCode event stream "
                                         "failed: HTTP 503 Service Unavailable restarting"),
            1)
      << json(contents).dump();
  // The third connection resumes after the last event the first one gave.
  const auto streams = requests("GET", "/event");
  // Guards the index below: streams[2] is the third connection, after the dropped and the refused
  // one.
  ASSERT_GE(streams.size(), 3u);
  std::string resumed_after;
  for (const auto& h : streams[2]["headers"])
    if (h[0] == "Last-Event-ID") resumed_after = h[1];
  EXPECT_EQ(resumed_after, "4");
}

TEST_F(OpencodeRun, AnApprovalAnswerReachesTheServer) {
  const struct {
    utils::ApprovalStatus answer;
    json expected;
  } cases[] = {
      {{utils::ApprovalStatus::Kind::approved, std::nullopt}, {{"reply", "once"}}},
      {utils::ApprovalStatus::denied("not in this repository"),
       {{"reply", "reject"}, {"message", "not in this repository"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.dump());
    // Both cases use the same capture path. Without this, the second could read the first one's
    // requests.
    fs::remove(capture_);
    server_plays({{{"action", "turn"},
                   {"steps",
                    {bash("pending"), asks("per_1"),
                     {{"await_reply", "per_1"}, {"on_reject", {bash("error", {{"error", "rejected"}})}}},
                     bash("completed", {{"output", "hi\n"}})}}}});
    const auto ws = attempt_workspace();
    const auto run = start_attempt(ws, opencode("APPROVALS"));
    // The answer is given to the approvals service under this id; the server sees it as a POST for
    // per_1.
    const auto id = pending_approval_id(run.id, {}, "bash");
    ASSERT_FALSE(id.empty());
    auto answered = utils::block_on(approvals_->respond(runs_->db(), id, {run.id, c.answer}));
    ASSERT_TRUE(answered) << answered.error().to_string();
    settle(run.session_id);
    // This holds for the denial too: a refused tool is an answer to the agent, not a failed run.
    EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);
    const auto replies = requests("POST", "/permission/per_1/reply");
    ASSERT_EQ(replies.size(), 1u);
    // Compared as JSON, so key order does not matter, while an extra key does: an approval must
    // not carry a message.
    EXPECT_EQ(json::parse(replies[0]["body"].get<std::string>()), c.expected);
  }
}

TEST_F(OpencodeRun, StoppingDuringAPendingApprovalAbortsTheSessionOnce) {
  // Nothing answers per_1, so the turn is still open when the stop arrives.
  server_plays({{{"action", "turn"}, {"steps", {bash("pending"), asks("per_1"), {{"await_reply", "per_1"}}}}}});
  const auto ws = attempt_workspace();
  const auto run = start_attempt(ws, opencode("APPROVALS"));
  ASSERT_FALSE(pending_approval_id(run.id, {}, "bash").empty());

  // get() holds this thread until the stop has finished on the runtime's executor.
  auto stopped = boost::asio::co_spawn(test::test_runtime().executor(),
                                       runs_->stop_execution(row(run.id), ExecutionProcessStatus::killed),
                                       boost::asio::use_future)
                     .get();
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  settle(run.session_id);

  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::killed);
  EXPECT_EQ(requests("POST", "/session/ses_1/abort").size(), 1u);
  // The stop must not be passed on as a rejection of the open question.
  EXPECT_TRUE(requests("POST", "/permission/per_1/reply").empty());
  const auto pid = captured()["pid"].get<int>();
  // A negative pid addresses the whole process group, and signal 0 only asks whether it still
  // exists. The check is repeated because the processes may take a moment to disappear.
  EXPECT_TRUE(eventually([&] { return ::kill(-pid, 0) != 0; })) << "the server's group lives on";
}

TEST_F(OpencodeRun, ThePlanIsApprovedBeforeTheFirstToolIsAsked) {
  // The text before the first tool question serves as the plan. The server asks only about bash;
  // the plan's approval is raised on our side, under the tool name "plan".
  server_plays({{{"action", "turn"},
                 {"steps",
                  {text_delta("1. Greet", "1. Greet"), bash("pending"), asks("per_1"), {{"await_reply", "per_1"}},
                   bash("completed", {{"output", "hi\n"}})}}}});
  const auto ws = attempt_workspace();
  const auto run = start_attempt(ws, opencode("PLAN"));
  const auto plan = pending_approval_id(run.id, {}, "plan");
  ASSERT_FALSE(plan.empty());
  // The tool waits behind the plan: the server has had no answer.
  EXPECT_TRUE(requests("POST", "/permission/per_1/reply").empty());
  auto approved = utils::block_on(
      approvals_->respond(runs_->db(), plan, {run.id, {utils::ApprovalStatus::Kind::approved, std::nullopt}}));
  ASSERT_TRUE(approved) << approved.error().to_string();
  // The tool's approval is looked up only after the plan's answer. Its id must differ, or one
  // answer could have counted for both.
  const auto tool = pending_approval_id(run.id, {}, "bash");
  ASSERT_FALSE(tool.empty());
  EXPECT_NE(tool, plan);
  auto answered = utils::block_on(
      approvals_->respond(runs_->db(), tool, {run.id, {utils::ApprovalStatus::Kind::approved, std::nullopt}}));
  ASSERT_TRUE(answered) << answered.error().to_string();
  settle(run.session_id);
  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);
  const auto replies = requests("POST", "/permission/per_1/reply");
  // Two approvals were given but one reply was sent: the plan's answer does not go to the server
  // as a permission reply.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(json::parse(replies[0]["body"].get<std::string>()), json({{"reply", "once"}}));
}

}  // namespace
}  // namespace zq::local_deployment
