// Codex turns end to end through the services: an attempt's workspace made
// by the container service over a real repository, its agent run started
// with the fake agent's Codex mode (an app server) as the CODEX profiles, and
// what the runs leave behind: the conversation, the process row, the commit,
// the task, the turn and its session; then follow-ups, a review, approvals
// and the slash commands Codex answers itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "db/models/coding_agent_turn.h"
#include "executors/agents/codex/plan_hand_over.h"
#include "local_deployment/after_run_fixture.h"
#include "local_deployment/run_environment.h"
#include "tests/support/process_state.h"
#include "utils/json/record.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;
using db::models::TaskStatus;

// Plays scripted turns: a test writes the script with agent_acts, starts a run under one of the
// profiles, then compares the stored rows, entries and worktree with what the agent noted in the
// capture file.
class CodexRun : public AfterRunFixture {
 protected:
  CodexRun() {
    // The profiles hold only the scenario's path, so they can be written once here while each test
    // fills the file later. The path members are initialised before this body runs.
    write_profiles("CODEX", {{"DEFAULT", plays_fake({{"sandbox", "danger-full-access"}}, scenario_)},
                             {"APPROVALS", plays_fake({{"ask_for_approval", "on-request"}}, scenario_)},
                             {"PLAN", plays_fake({{"plan", true}, {"ask_for_approval", "on-request"}}, scenario_)}});
  }

  // The variant must be one of the names written in the constructor: DEFAULT, APPROVALS or PLAN.
  static executors::ExecutorProfileId codex(const std::string& variant = "DEFAULT") {
    return {executors::BaseCodingAgent::CODEX, variant, std::nullopt, std::nullopt};
  }
  // The capture and the settings, then the first turn's actions.
  void agent_acts(const std::vector<json>& actions) const {
    // Opening the file truncates it, so each call replaces the whole script. Call it before
    // starting the run that should play it; a later run without a new call plays the same script
    // again.
    std::ofstream out(scenario_);
    out << json{{"action", "capture"}, {"path", capture_.string()}}.dump() << '\n';
    for (const auto& a : actions) out << a.dump() << '\n';
  }
  static json event(const std::string& type, json msg = json::object()) {
    return {{"action", "event"}, {"type", type}, {"msg", std::move(msg)}};
  }
  // The approval request event, which opens the command's entry, then the request itself.
  static std::vector<json> exec_approval(const std::string& call_id) {
    // Both actions carry the same call_id, which ties the request to the entry the event opened.
    // Tests find that entry by the joined text "rm -rf build".
    return {event("exec_approval_request", {{"call_id", call_id}, {"command", {"rm", "-rf", "build"}}, {"cwd", "."}}),
            {{"action", "exec_approval"}, {"call_id", call_id}, {"command", {"rm", "-rf", "build"}}}};
  }

  // Runs under the DEFAULT profile and returns only after the run has settled, so callers can
  // check the returned status at once. The prompt may also be a slash command.
  ExecutionProcess follow_up(const db::models::Workspace& ws, const db::models::Session& s, const std::string& prompt,
                             const std::string& session_id, std::optional<std::string> reset_point = std::nullopt) {
    return start_and_settle(ws, s,
                            executors::ExecutorAction(executors::CodingAgentFollowUpRequest{
                                prompt, session_id, std::move(reset_point), codex(), "app"}),
                            ExecutionProcessRunReason::codingagent);
  }
  // The status of the run's tool-use entry of that tool whose action mentions `what`; null while there is none.
  json tool_status(const utils::Uuid& run, const std::string& tool, const std::string& what) {
    // The first match wins, so `what` has to be specific enough to tell two calls of the same tool
    // apart.
    for (const auto& e : entries(run))
      if (type_of(e) == "tool_use" && e["entry_type"].value("tool_name", "") == tool &&
          e["entry_type"]["action_type"].dump().find(what) != std::string::npos)
        return e["entry_type"]["status"];
    // This becomes a JSON null, on which value() throws; check is_null() first unless the entry is
    // known to exist.
    return nullptr;
  }

  // A missing turn or session id fails the test without ending it, and the empty string lets the
  // remaining checks run.
  std::string agent_session(const utils::Uuid& run) {
    const auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), run);
    EXPECT_TRUE(turn && *turn && (*turn)->agent_session_id);
    return turn && *turn ? (*turn)->agent_session_id.value_or("") : "";
  }
  // The ids of every rollout file under the Codex home.
  std::vector<std::string> rollout_ids() const {
    // Directory iteration has no fixed order, so compare the whole list only when a single file is
    // expected, and otherwise just its size. The home may not exist yet, and iterating a missing
    // directory would throw.
    std::vector<std::string> ids;
    if (fs::exists(codex_home_))
      for (const auto& entry : fs::recursive_directory_iterator(codex_home_)) {
        // The id is the 36 characters before the 6 of ".jsonl", hence 42 from the end: a name of
        // 50 characters gives substr(8, 36). Names must have at least 42 characters.
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.ends_with(".jsonl")) ids.push_back(name.substr(name.size() - 42, 36));
      }
    return ids;
  }
  db::models::Session session_of(const ExecutionProcess& run) {
    auto found = db::models::Session::find_by_id(pool(), run.session_id);
    EXPECT_TRUE(found && *found);
    return **found;
  }
  static long count(const std::vector<json>& conversation, const std::function<bool(const json&)>& fits) {
    return std::ranges::count_if(conversation, fits);
  }
  // Static, like count, so that the tests' lambdas can call it without capturing the fixture.
  static std::string type_of(const json& e) { return e["entry_type"].value("type", ""); }

  fs::path scenario_ = tmp_ / "codex-scenario.jsonl";
  fs::path capture_ = tmp_ / "codex-capture.json";
  fs::path codex_home_ = tmp_ / "codex-home";
  // Has to stay below codex_home_, whose path it reads: members are initialised in the order they
  // are declared. It keeps the runs' rollout files inside the test's own directory, where
  // rollout_ids looks.
  test::ScopedEnv codex_home_env_{"CODEX_HOME", codex_home_.c_str()};
  AgentContextApi local_api_{""};
};

TEST_F(CodexRun, AHappyTurnIsRecordedCommittedAndSentToReview) {
  const auto ws = attempt_workspace();
  const json usage{{"input_tokens", 10}, {"cached_input_tokens", 0}, {"output_tokens", 5},
                   {"reasoning_output_tokens", 0}, {"total_tokens", 15}};
  // The two deltas must end up as one message, "Writing notes.". The exec_command events share
  // call_id c1 and only report a command; it is write_file that really puts notes.txt into the
  // worktree, and so gives the run something to commit.
  agent_acts({event("agent_message_delta", {{"delta", "Writing "}}),
              event("agent_message_delta", {{"delta", "notes."}}),
              event("exec_command_begin", {{"call_id", "c1"}, {"command", {"bash", "-lc", "echo hello > notes.txt"}},
                                           {"cwd", "."}, {"parsed_cmd", json::array()}}),
              {{"action", "write_file"}, {"path", "notes.txt"}, {"content", "hello\n"}},
              event("exec_command_output_delta", {{"call_id", "c1"}, {"stream", "stdout"}, {"chunk", "aGVsbG8K"}}),
              event("exec_command_end", {{"call_id", "c1"}, {"exit_code", 0}, {"formatted_output", "hello\n"}}),
              event("token_count", {{"info", {{"total_token_usage", usage}, {"last_token_usage", usage},
                                              {"model_context_window", 1000}}}})});
  const auto run = start_attempt(ws, codex());
  settle(run.session_id);

  const auto ended = row(run.id);
  EXPECT_EQ(ended.status, ExecutionProcessStatus::completed);
  EXPECT_EQ(ended.exit_code, 0);
  // The task's prompt; then, as the turn left notes.txt uncommitted, the commit reminder.
  const auto messages = received(capture_, "sendUserMessage");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0]["params"]["items"][0]["data"]["text"].get<std::string>().find("Write a greeting."),
            std::string::npos);
  const std::string reminder = messages[1]["params"]["items"][0]["data"]["text"];
  EXPECT_TRUE(reminder.starts_with(kDefaultCommitReminder)) << reminder;
  EXPECT_NE(reminder.find("?? notes.txt"), std::string::npos) << reminder;

  const auto conversation = entries(run.id);
  EXPECT_EQ(count(conversation, [](const json& e) {
              return type_of(e) == "assistant_message" && e.value("content", "") == "Writing notes.";
            }),
            1);
  // The pointer lookup falls back to an empty string when an entry has no result, so entries of
  // other kinds are passed over instead of throwing.
  EXPECT_EQ(count(conversation, [](const json& e) {
              return type_of(e) == "tool_use" && e["entry_type"]["status"].value("status", "") == "success" &&
                     e.value(json::json_pointer("/entry_type/action_type/result/output"), "") == "hello\n";
            }),
            1);
  EXPECT_EQ(count(conversation, [](const json& e) { return type_of(e) == "token_usage_info"; }), 1);
  EXPECT_GE(count(conversation, [](const json& e) { return e.value("content", "").starts_with("model: fake-model"); }),
            1);

  const auto app = worktree(reload(ws.id), "app");
  // One commit was there before the run and the run adds one; the reminder's extra turn adds none
  // of its own. The newline is part of git's output.
  EXPECT_EQ(commit_count(app), "2\n");
  EXPECT_EQ(test::run_git(app, {"show", "HEAD:notes.txt"}), "hello\n");
  EXPECT_EQ(task_status(), TaskStatus::inreview);
  // A single rollout file shows that the reminder went to the same session as the prompt and
  // opened no second one.
  EXPECT_EQ(rollout_ids(), std::vector<std::string>{agent_session(run.id)});
}

TEST_F(CodexRun, AFollowUpResumesAForkAndAReviewRuns) {
  const auto ws = attempt_workspace();
  agent_acts({event("agent_message", {{"message", "Done."}})});
  const auto first = start_attempt(ws, codex());
  settle(first.session_id);
  const auto s = session_of(first);
  const std::string first_session = agent_session(first.id);

  agent_acts({event("agent_message", {{"message", "Again."}})});
  const auto next = follow_up(ws, s, "go on", first_session);
  EXPECT_EQ(next.status, ExecutionProcessStatus::completed);
  const auto resumed = received(capture_, "resumeConversation");
  // The capture holds the messages of the latest run only, so the counts in this test are per run
  // and not running totals.
  ASSERT_EQ(resumed.size(), 1u);
  const std::string second_session = agent_session(next.id);
  EXPECT_NE(second_session, first_session);
  // The agent is told to resume the fork's file, not the first session's. The original stays on
  // disk beside it, which makes two rollout files.
  EXPECT_TRUE(resumed[0]["params"]["path"].get<std::string>().ends_with(second_session + ".jsonl"));
  EXPECT_EQ(rollout_ids().size(), 2u);

  // A reset point changes nothing for Codex: again a fork of the session it names.
  const auto reset = follow_up(ws, s, "go on", second_session, "message-1");
  EXPECT_EQ(reset.status, ExecutionProcessStatus::completed);
  const auto resumed_again = received(capture_, "resumeConversation");
  ASSERT_EQ(resumed_again.size(), 1u);
  const std::string third_session = agent_session(reset.id);
  EXPECT_NE(third_session, second_session);
  EXPECT_TRUE(resumed_again[0]["params"]["path"].get<std::string>().ends_with(third_session + ".jsonl"));
  // The script only sends a message and changes no file, so no commit reminder follows the prompt.
  // This run still plays the script written for the first follow-up.
  EXPECT_EQ(received(capture_, "sendUserMessage").size(), 1u);
  EXPECT_EQ(rollout_ids().size(), 3u);

  agent_acts({event("agent_message", {{"message", "Looks fine."}})});
  const auto review = start_and_settle(
      ws, s,
      executors::ExecutorAction(executors::ReviewRequest{codex(), std::nullopt, "Review the change.", second_session, "app"}),
      ExecutionProcessRunReason::codingagent);
  EXPECT_EQ(review.status, ExecutionProcessStatus::completed);
  // A review goes out as its own request with the prompt as custom instructions, and the check
  // below makes sure it is not sent as a user message as well.
  const auto started = received(capture_, "review/start");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["params"]["target"], (json{{"type", "custom"}, {"instructions", "Review the change."}}));
  EXPECT_TRUE(received(capture_, "sendUserMessage").empty());
}

// The service's plan table keeps no item past its run: the end of a run drops
// the items whose sessions are gone and keeps a running one's.
TEST_F(CodexRun, TheEndOfARunPrunesThePlanItemsOfEndedRuns) {
  namespace codex_plans = executors::agents::codex;
  const auto table = runs_->plan_hand_overs();
  ASSERT_TRUE(table);
  // The ended run is imitated by its receiver: moving it into the small block below destroys it at
  // the closing brace, while the table still holds the sender. The live receiver stays in scope to
  // the end of the test, so its item has to survive.
  auto [ended_sender, ended_receiver] = codex_plans::plan_channel();
  table->put(tmp_ / "ended-run", {std::make_shared<codex_plans::PendingPlanSlot>(),
                                  std::make_shared<codex_plans::PlanSender>(std::move(ended_sender))});
  { const auto session_gone = std::move(ended_receiver); }
  auto [live_sender, live_receiver] = codex_plans::plan_channel();
  table->put(tmp_ / "live-run", {std::make_shared<codex_plans::PendingPlanSlot>(),
                                 std::make_shared<codex_plans::PlanSender>(std::move(live_sender))});
  // Both items are still here although one receiver is gone: losing the receiver alone removes
  // nothing, the pruning comes with the end of a run.
  ASSERT_EQ(table->size(), 2u);

  const auto ws = attempt_workspace();
  agent_acts({event("agent_message", {{"message", "Done."}})});
  const auto run = start_attempt(ws, codex());
  settle(run.session_id);
  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);
  // Polled, since the pruning may come slightly after the run has settled. A count of one also
  // means that this run left no item of its own; the take below proves that the survivor is the
  // live one.
  EXPECT_TRUE(eventually([&] { return table->size() == 1; })) << table->size();
  EXPECT_TRUE(table->take(tmp_ / "live-run"));
}

TEST_F(CodexRun, AnApprovalAnswerReachesTheAgent) {
  const struct {
    utils::ApprovalStatus answer;
    std::string decision;
  } cases[] = {{{utils::ApprovalStatus::Kind::approved, std::nullopt}, "approved"},
               {utils::ApprovalStatus::denied("not in this repository"), "abort"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decision);
    // Each pass uses a fresh workspace but the same capture path, so the previous pass's messages
    // must not be left to be read as this one's.
    fs::remove(capture_);
    const auto ws = attempt_workspace();
    auto actions = exec_approval("c1");
    actions.push_back(event("agent_message", {{"message", "Finished."}}));
    agent_acts(actions);
    const auto run = start_attempt(ws, codex("APPROVALS"));
    const auto id = pending_approval_id(run.id);
    ASSERT_FALSE(id.empty());
    auto answered = utils::block_on(approvals_->respond(runs_->db(), id, {run.id, c.answer}));
    ASSERT_TRUE(answered) << answered.error().to_string();
    settle(run.session_id);
    EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);

    const auto sent = answers(capture_);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["result"]["decision"], c.decision);
    const auto messages = received(capture_, "sendUserMessage");
    // The "abort" decision has no room for the reason, so a denial is followed by a second user
    // message with the feedback. After an approval the task's prompt stays the only message.
    if (c.decision == "abort") {
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[1]["params"]["items"][0]["data"]["text"], "User feedback: not in this repository");
    } else {
      EXPECT_EQ(messages.size(), 1u);
    }
  }
}

TEST_F(CodexRun, APlanVariantAsksForThePlanBeforeTheCommand) {
  const auto ws = attempt_workspace();
  // A gate for the script: the agent stops at await_file until this file exists, so the plan's
  // approval can be examined before the command is asked for.
  const fs::path go = tmp_ / "go";
  std::vector<json> actions{
      event("plan_update",
            {{"explanation", "Clean up"}, {"plan", {{{"step", "Remove the build"}, {"status", "pending"}}}}}),
      {{"action", "await_file"}, {"path", go.string()}}};
  for (auto& a : exec_approval("c1")) actions.push_back(std::move(a));
  actions.push_back(event("agent_message", {{"message", "Finished."}}));
  agent_acts(actions);
  const auto run = start_attempt(ws, codex("PLAN"));

  // The plan waits on its approval; the command, asked meanwhile, waits on the plan's.
  const auto plan_approval = pending_approval_id(run.id);
  ASSERT_FALSE(plan_approval.empty());
  const auto messages = received(capture_, "sendUserMessage");
  ASSERT_EQ(messages.size(), 1u);
  const std::string prompt = messages[0]["params"]["items"][0]["data"]["text"];
  EXPECT_TRUE(prompt.starts_with("/plan Plan mode rules: ")) << prompt;
  // The plan's entry names the approval that is pending, which shows that the id found above
  // belongs to the plan and not to the command.
  EXPECT_EQ(tool_status(run.id, "plan", "Remove the build").value("approval_id", ""), plan_approval);
  // The temporary stream closes at the end of the statement, and the agent goes on to the
  // command's request.
  std::ofstream(go) << "go";
  ASSERT_TRUE(eventually([&] { return !tool_status(run.id, "bash", "rm -rf build").is_null(); }));
  // The command's entry is already visible, yet it must not be up for approval, and the agent must
  // have no answer, while the plan is undecided.
  EXPECT_NE(tool_status(run.id, "bash", "rm -rf build").value("status", ""), "pending_approval");
  EXPECT_TRUE(answers(capture_).empty());

  const utils::ApprovalStatus approved{utils::ApprovalStatus::Kind::approved, std::nullopt};
  auto answered = utils::block_on(approvals_->respond(runs_->db(), plan_approval, {run.id, approved}));
  ASSERT_TRUE(answered) << answered.error().to_string();
  const auto command_approval = pending_approval_id(run.id, plan_approval);
  ASSERT_FALSE(command_approval.empty());
  // Only now does the command get an approval, under an id of its own. Answering the plan did not
  // answer the command too.
  EXPECT_EQ(tool_status(run.id, "bash", "rm -rf build").value("approval_id", ""), command_approval);
  answered = utils::block_on(approvals_->respond(runs_->db(), command_approval, {run.id, approved}));
  ASSERT_TRUE(answered) << answered.error().to_string();
  settle(run.session_id);
  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);
  const auto sent = answers(capture_);
  // Two approvals were given but one answer is captured: the plan's approval only opens the way
  // for the command's, and the decision sent belongs to the command.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["result"]["decision"], "approved");
}

TEST_F(CodexRun, StoppingDuringAPendingApprovalAnswersNothing) {
  const auto ws = attempt_workspace();
  agent_acts(exec_approval("c1"));
  const auto run = start_attempt(ws, codex("APPROVALS"));
  // Makes sure the request is open before the stop, otherwise the run could be killed before it
  // ever asked.
  ASSERT_FALSE(pending_approval_id(run.id).empty());
  auto stopped = test::on_test_runtime(runs_->stop_execution(row(run.id), ExecutionProcessStatus::killed));
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  settle(run.session_id);
  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::killed);
  // The kill must not be turned into a decision for the agent, and the approval must not stay
  // pending for a run that has ended.
  EXPECT_TRUE(answers(capture_).empty());
  EXPECT_TRUE(approvals_->get_pending_execution_process_ids({run.id}).empty());
}

TEST_F(CodexRun, StatusMcpAndCompactFollowUpsEachAnswerAndComplete) {
  const auto ws = attempt_workspace();
  agent_acts({event("agent_message", {{"message", "Done."}})});
  const auto first = start_attempt(ws, codex());
  settle(first.session_id);
  const auto s = session_of(first);
  const std::string session = agent_session(first.id);

  // An app server the command starts leaves a process in its group, which must be gone with it.
  const fs::path pid_file = tmp_ / "app-server-child.pid";
  agent_acts({{{"action", "grandchild"}, {"pid_file", pid_file.string()}},
              {{"action", "mcp_servers"},
               {"pages", {{{{"name", "docs"}, {"tools", {{"search", json::object()}}}, {"authStatus", "oAuth"}}}}}}});
  // The last field tells whether the command needs an app server: /status is answered without one,
  // so it must leave no pid file. The "(1)" in the second heading counts the single server, docs,
  // in the script's pages.
  const struct {
    std::string prompt;
    std::string entry_start;
    bool app_server;
  } cases[] = {{"/status", "# Session Status\n", false},
               {"/mcp", "# MCP Servers (1)\n", true},
               {"/compact", "Context compacted", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    // A file left by the previous pass would make the existence check below meaningless.
    fs::remove(pid_file);
    const auto run = follow_up(ws, s, c.prompt, session);
    EXPECT_EQ(run.status, ExecutionProcessStatus::completed);
    const auto conversation = entries(run.id);
    EXPECT_EQ(count(conversation, [&](const json& e) { return e.value("content", "").starts_with(c.entry_start); }), 1);
    EXPECT_EQ(count(conversation, [](const json& e) { return type_of(e) == "error_message"; }), 0);
    EXPECT_EQ(fs::exists(pid_file), c.app_server);
    if (c.app_server) {
      // Starts at 0 so that an unreadable or empty file fails the assertion instead of passing a
      // stray number on as a process id.
      pid_t left = 0;
      std::ifstream(pid_file) >> left;
      ASSERT_GT(left, 0);
      EXPECT_TRUE(test::process_ended(left)) << "the app server's group outlived the run";
    }
  }
  // The capture is that of the last case, /compact, so the order of the cases matters here.
  EXPECT_EQ(received(capture_, "thread/compact/start").size(), 1u);
  // Unlike an ordinary follow-up, none of the three commands leaves a forked session behind: the
  // first run's rollout is still the only one.
  EXPECT_EQ(rollout_ids(), std::vector<std::string>{session});
}

}  // namespace
}  // namespace zq::local_deployment
