// Gemini CLI turns through the services over the Agent Client Protocol: an
// attempt's agent run started with the fake agent's ACP mode as the GEMINI
// APPROVALS profile, a permission request answered through the approval
// service, the conversation in the store, and a follow-up that resumes the
// session the run reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "db/models/coding_agent_turn.h"
#include "local_deployment/after_run_fixture.h"
#include "utils/json/record.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

// The profile is written once and refers to the scenario by path, while each test writes the
// script itself through agent_acts. That lets one test change what the agent does between two
// runs.
class GeminiRun : public AfterRunFixture {
 protected:
  GeminiRun() { write_profiles("GEMINI", {{"APPROVALS", plays_fake({{"yolo", false}}, scenario_)}}); }

  static executors::ExecutorProfileId gemini() {
    return {executors::BaseCodingAgent::GEMINI, "APPROVALS", std::nullopt, std::nullopt};
  }
  // The capture, then one turn per element.
  void agent_acts(const std::vector<json>& turns) const {
    // Opening the stream truncates the file, so each call replaces the earlier script. The stream
    // closes on return, which puts the whole script on disk before a run is started.
    std::ofstream out(scenario_);
    out << json{{"action", "capture"}, {"path", capture_.string()}}.dump() << '\n';
    // Two elements, the first with two steps, give three lines in all: the capture, a turn with
    // both steps and a turn with one.
    for (const auto& steps : turns) out << json{{"action", "turn"}, {"steps", steps}}.dump() << '\n';
  }
  static json says(const std::string& text) {
    return {{"action", "update"},
            {"update", {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}}}};
  }
  // Takes the text of the first content block of each prompt, in the order received; later blocks
  // are not looked at.
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    for (const auto& m : received(capture_, "session/prompt")) out.push_back(m["params"]["prompt"][0]["text"]);
    return out;
  }

  fs::path scenario_ = tmp_ / "gemini-scenario.jsonl";
  fs::path capture_ = tmp_ / "gemini-capture.json";
};

TEST_F(GeminiRun, AnApprovalAnswerReachesTheAgent) {
  const json tool_call{{"toolCallId", "run_shell_command-1"}, {"title", "rm -rf build"}, {"kind", "execute"}};
  // The announced call and the permission request share one toolCallId, so both speak of the same
  // call; the update only adds its kind.
  json update = tool_call;
  update["sessionUpdate"] = "tool_call";
  const json announce{{"action", "update"}, {"update", update}};
  const json ask{{"action", "permission"}, {"tool_call", tool_call}};
  // Pairs each answer with the option id the agent must get back: approval gives "allow", denial
  // with a reason gives "reject".
  const struct {
    utils::ApprovalStatus answer;
    std::string option;
  } cases[] = {{{utils::ApprovalStatus::Kind::approved, std::nullopt}, "allow"},
               {utils::ApprovalStatus::denied("not in this repository"), "reject"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const bool denied = c.answer.kind == utils::ApprovalStatus::Kind::denied;
    // Without this the second case could read the first one's capture. Removing a file that does
    // not exist is no error, so the first pass is fine.
    fs::remove(capture_);
    std::vector<json> first{announce, ask};
    // After a denial the agent holds its turn open until it is cancelled. The second turn of the
    // script then plays for the prompt that carries the reason.
    if (denied) first.push_back({{"action", "wait_cancel"}});
    agent_acts({first, {says("Understood.")}});
    const auto ws = repo_workspace({"app"});
    const auto s = session(ws, "GEMINI");
    // Started without settling: the run waits for the permission answer, so it can end only after
    // the response below.
    const auto run = start(ws, s, executors::ExecutorAction(executors::CodingAgentInitialRequest{"do it", gemini(), "app"}),
                           ExecutionProcessRunReason::codingagent);
    const auto id = pending_approval_id(run.id);
    ASSERT_FALSE(id.empty());
    auto answered = utils::block_on(approvals_->respond(runs_->db(), id, {run.id, c.answer}));
    ASSERT_TRUE(answered) << answered.error().to_string();
    settle(s.id);
    EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);

    const auto sent_back = answers(capture_);
    ASSERT_EQ(sent_back.size(), 1u);
    // The whole outcome object is compared, so an extra or missing field fails too.
    EXPECT_EQ(sent_back[0]["result"]["outcome"], (json{{"outcome", "selected"}, {"optionId", c.option}}));
    const auto conversation = entries(run.id);
    const auto feedback = std::ranges::count_if(
        conversation, [](const json& e) { return e["entry_type"].value("type", "") == "user_feedback"; });
    // Only the denial leaves a user_feedback entry in the conversation; an approval adds none.
    EXPECT_EQ(feedback, denied ? 1 : 0);
    const auto sent = prompts();
    // Approval sends the task prompt alone. Denial sends two: the task, then the reason as a
    // prompt of its own, word for word.
    ASSERT_EQ(sent.size(), denied ? 2u : 1u);
    EXPECT_NE(sent[0].find("do it"), std::string::npos);
    if (denied) {
      EXPECT_EQ(sent[1], "not in this repository");
    }
  }
}

TEST_F(GeminiRun, AFollowUpResumesTheReportedSession) {
  agent_acts({{says("Done.")}});
  const auto ws = repo_workspace({"app"});
  const auto s = session(ws, "GEMINI");
  const auto first =
      start_and_settle(ws, s, executors::ExecutorAction(executors::CodingAgentInitialRequest{"do it", gemini(), "app"}),
                       ExecutionProcessRunReason::codingagent);
  EXPECT_EQ(first.status, ExecutionProcessStatus::completed);
  const auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), first.id);
  ASSERT_TRUE(turn && *turn);
  // The id the fake agent reports; the follow-up request below passes the same one.
  EXPECT_EQ((*turn)->agent_session_id, "fake-acp-session");
  EXPECT_EQ(std::ranges::count_if(entries(first.id), [](const json& e) { return e.value("content", "") == "Done."; }),
            1);

  // Replaces the script before the second run, so "Again." can come only from the follow-up.
  agent_acts({{says("Again.")}});
  const auto next = start_and_settle(
      ws, s,
      executors::ExecutorAction(
          executors::CodingAgentFollowUpRequest{"go on", "fake-acp-session", std::nullopt, gemini(), "app"}),
      ExecutionProcessRunReason::codingagent);
  EXPECT_EQ(next.status, ExecutionProcessStatus::completed);
  // Resuming here opens a new session and hands over the old conversation as JSON lines in
  // `_meta`; the first run's "Done." must be among them.
  const auto opened = received(capture_, "session/new");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0]["params"]["_meta"]["history_jsonl"].get<std::string>().find(R"({"assistant":"Done."})"),
            std::string::npos);
  ASSERT_EQ(prompts().size(), 1u);
  // The new prompt is wrapped: the resume context comes first and the user's "go on" somewhere
  // after it.
  EXPECT_TRUE(prompts()[0].starts_with("RESUME CONTEXT FOR CONTINUING TASK")) << prompts()[0];
  EXPECT_NE(prompts()[0].find("go on"), std::string::npos);
}

}  // namespace
}  // namespace zq::local_deployment
