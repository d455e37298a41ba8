// Claude Code turns end to end through the services: an attempt's workspace
// made by the container service over a real repository, its agent run
// started as for a new attempt with the fake agent's Claude Code mode as the
// CLAUDE_CODE profiles, and what the run leaves behind: the conversation, the
// process row, the commit, the task and the turn.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "db/models/coding_agent_turn.h"
#include "local_deployment/after_run_fixture.h"
#include "tests/support/fake_agent/claude_scenarios.h"
#include "utils/json/record.h"
#include "utils/text/text.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;
namespace scenarios = test::claude_scenarios;
using db::models::TaskStatus;

constexpr const char* kHookContext = "Context from the start hooks.";

class ClaudeRun : public AfterRunFixture {
 protected:
  ClaudeRun() {
    write_profiles("CLAUDE_CODE", {{"DEFAULT", plays_fake({{"dangerously_skip_permissions", true}}, scenario_)},
                                   {"APPROVALS", plays_fake({{"approvals", true}}, scenario_)}});
  }

  void agent_acts(const std::vector<std::string>& actions) const {
    std::ofstream out(scenario_);
    for (const auto& a : actions) out << a << '\n';
  }
  scenarios::Options captured() const { return {capture_, {}}; }

  static executors::ExecutorProfileId claude(const std::string& variant) {
    return {executors::BaseCodingAgent::CLAUDE_CODE, variant, std::nullopt, std::nullopt};
  }

  // Standard-input lines of that type or control subtype.
  int count_stdin(const std::string& what) const {
    int n = 0;
    for (const auto& m : received(capture_))
      if (m.value("type", "") == what || m.value("request", json::object()).value("subtype", "") == what) ++n;
    return n;
  }

  fs::path scenario_ = tmp_ / "claude-scenario.jsonl";
  fs::path capture_ = tmp_ / "claude-capture.json";
  AgentContextApi local_api_{kHookContext};
};

TEST_F(ClaudeRun, AHappyTurnIsRecordedCommittedAndSentToReview) {
  const auto ws = attempt_workspace();
  agent_acts(scenarios::happy(captured()));
  const auto run = start_attempt(ws, claude("DEFAULT"));
  EXPECT_EQ(run.run_reason, ExecutionProcessRunReason::codingagent);
  settle(run.session_id);

  const auto ended = row(run.id);
  EXPECT_EQ(ended.status, ExecutionProcessStatus::completed);
  EXPECT_EQ(ended.exit_code, 0);

  // The prompt carried the start hooks' context before the task.
  const auto in = received(capture_);
  ASSERT_GE(in.size(), 3u);
  const std::string prompt = in[2]["message"]["content"].get<std::string>();
  EXPECT_TRUE(prompt.starts_with(std::string(kHookContext) + "\n\n")) << prompt;
  EXPECT_NE(prompt.find("Write a greeting."), std::string::npos) << prompt;

  // The streamed reply is one entry; the Bash call ended successful with its
  // output; the usage and the final text follow.
  const auto conversation = entries(run.id);
  const auto count = [&](const std::function<bool(const json&)>& fits) {
    return std::ranges::count_if(conversation, fits);
  };
  const auto type_of = [](const json& e) { return e["entry_type"].value("type", ""); };
  EXPECT_EQ(count([&](const json& e) { return type_of(e) == "assistant_message"; }), 2);
  EXPECT_EQ(count([](const json& e) { return e.value("content", "") == "Looking at the code."; }), 1);
  EXPECT_EQ(count([](const json& e) { return e.value("content", "") == "Added notes.txt with a greeting."; }), 1);
  EXPECT_EQ(count([&](const json& e) {
              return type_of(e) == "tool_use" && e["entry_type"].value("tool_name", "") == "Bash" &&
                     e["entry_type"]["status"].dump().find("success") != std::string::npos &&
                     e["entry_type"]["action_type"].dump().find("hello") != std::string::npos;
            }),
            1);
  EXPECT_EQ(count([&](const json& e) { return type_of(e) == "token_usage_info"; }), 1);

  // The turn's work is one commit whose message is the turn's summary.
  const auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), run.id);
  ASSERT_TRUE(turn && *turn);
  EXPECT_EQ((*turn)->agent_session_id, scenarios::kSessionId);
  EXPECT_EQ((*turn)->summary, "Added notes.txt with a greeting.");
  const auto app = worktree(reload(ws.id), "app");
  EXPECT_EQ(commit_count(app), "2\n");
  EXPECT_EQ(utils::trim_whitespace(last_message(app)), "Added notes.txt with a greeting.");
  EXPECT_EQ(test::run_git(app, {"show", "HEAD:notes.txt"}), "hello\n");
  EXPECT_EQ(test::run_git(app, {"status", "--porcelain"}), "");
  EXPECT_EQ(task_status(), TaskStatus::inreview);
}

TEST_F(ClaudeRun, AnApprovalAnswerReachesTheAgent) {
  const json input{{"command", "rm -rf build"}};
  const struct {
    utils::ApprovalStatus answer;
    json expected;
  } cases[] = {
      {{utils::ApprovalStatus::Kind::approved, std::nullopt}, {{"behavior", "allow"}, {"updatedInput", input}}},
      {utils::ApprovalStatus::denied("not in this repository"), {{"behavior", "deny"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.dump());
    fs::remove(capture_);
    const auto ws = attempt_workspace();
    // The request follows the tool-use line at once: the registry must wait for its entry.
    agent_acts(scenarios::approval(captured(), "toolu_e2e_1", "Bash", input.dump()));
    const auto run = start_attempt(ws, claude("APPROVALS"));
    const auto id = pending_approval_id(run.id);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(task_status(), TaskStatus::inreview);

    auto answered = utils::block_on(approvals_->respond(runs_->db(), id, {run.id, c.answer}));
    ASSERT_TRUE(answered) << answered.error().to_string();
    settle(run.session_id);
    EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);

    const auto in = received(capture_);
    ASSERT_FALSE(in.empty());
    const auto& answer = in.back();
    EXPECT_EQ(answer["type"], "control_response");
    EXPECT_EQ(answer["response"]["request_id"], "req-approval-1");
    const auto& decision = answer["response"]["response"];
    if (c.answer.kind == utils::ApprovalStatus::Kind::approved) {
      EXPECT_EQ(decision, c.expected);
    } else {
      EXPECT_EQ(decision["behavior"], "deny");
      EXPECT_TRUE(decision.value("message", "").ends_with("not in this repository")) << decision;
    }
  }
}

TEST_F(ClaudeRun, StoppingDuringAPendingApprovalInterruptsOnceAndAnswersNothing) {
  const auto ws = attempt_workspace();
  agent_acts(scenarios::approval(captured(), "toolu_e2e_2"));
  const auto run = start_attempt(ws, claude("APPROVALS"));
  ASSERT_FALSE(pending_approval_id(run.id).empty());

  auto stopped = test::on_test_runtime(runs_->stop_execution(row(run.id), ExecutionProcessStatus::killed));
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  settle(run.session_id);

  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::killed);
  EXPECT_EQ(count_stdin("interrupt"), 1);
  EXPECT_EQ(count_stdin("control_response"), 0);
  EXPECT_TRUE(approvals_->get_pending_execution_process_ids({run.id}).empty());
}

}  // namespace
}  // namespace zq::local_deployment
