/*
 * Runs the follow-up route against a scripted agent and checks which request each run was given,
 * as stored with the run. The tests go from a first message to a resumed conversation, a refused
 * change of agent, a retry that rewinds the worktree, and the cut after a context overflow.
 * agent_plays() sets the script before a run starts, and the run must settle before the next
 * message, since the route refuses a workspace that is busy.
 */
#include "db/models/coding_agent_turn.h"
#include "db/models/session.h"
#include "server/routes/sessions/session_routes_fixture.h"

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

class SessionFollowUp : public SessionRoutesTest {
 protected:
  // EXPECT_TRUE records a failure but lets the function go on, so the result is tested again
  // before it is dereferenced.
  std::optional<std::string> session_executor(const utils::Uuid& id) {
    auto s = db::models::Session::find_by_id(state_->db.pool(), id);
    EXPECT_TRUE(s && *s);
    return s && *s ? (*s)->executor : std::nullopt;
  }
  // The agent's own id for a message of that run, the value a truncated resume is expected to name
  // in `reset_to_message_id`.
  std::optional<std::string> message_id_of(const utils::Uuid& process_id) {
    auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(state_->db.pool(), process_id);
    EXPECT_TRUE(turn && *turn);
    return turn && *turn ? (*turn)->agent_message_id : std::nullopt;
  }
  // Both runs of a test write to this one file, so it has to be read after the run in question has
  // settled and before another starts.
  Json capture() { return Json::parse(std::ifstream(tmp_.path() / "capture.json")); }
};

TEST_F(SessionFollowUp, AFreshSessionStartsTheAgentThenResumesItsConversation) {
  auto a = attempt();
  agent_plays("FAKE", claude_scenarios::no_change({tmp_.path() / "capture.json", {}}));
  const auto session = open_session(a.workspace_id);

  auto first = follow_up_and_settle(session, "Start the work.");
  EXPECT_EQ(request_of(first)["type"], "CodingAgentInitialRequest");
  // The session was opened without an agent; the first follow-up recorded the one it ran.
  EXPECT_EQ(session_executor(session), "CLAUDE_CODE");
  EXPECT_EQ(runs_of(session).front().status, db::models::ExecutionProcessStatus::completed);
  EXPECT_EQ(capture()["cwd"], a.worktrees["api"].string()) << "the agent ran in the attempt's workspace";

  auto second = follow_up_and_settle(session, "And now the rest.");
  const auto request = request_of(second);
  EXPECT_EQ(request["type"], "CodingAgentFollowUpRequest");
  EXPECT_EQ(request["session_id"], claude_scenarios::kSessionId);
  EXPECT_TRUE(request["reset_to_message_id"].is_null());
  const auto argv = capture()["argv"].dump();
  // dump() puts no spaces between array elements, so finding this text proves that the session id
  // directly follows the flag as an argument of its own.
  EXPECT_NE(argv.find(std::string("\"--resume\",\"") + claude_scenarios::kSessionId + "\""), std::string::npos) << argv;

  // Variant, mode and model may change; the agent may not.
  auto other = follow_up(session, {{"prompt", "p"}, {"executor_profile_id", {{"executor", "CODEX"}}}});
  EXPECT_EQ(other.status, 409u);
  EXPECT_EQ(refusal(other), "Executor mismatch: session uses CLAUDE_CODE but request specified CODEX.");
}

TEST_F(SessionFollowUp, AnAgentNamedOnTheSessionButNeverRunIsCheckedToo) {
  auto a = attempt();
  const auto session = open_session(a.workspace_id, "AMP");
  // The session has no run to compare with, so the name stored when it was opened is what decides.
  auto refused = follow_up(session, {{"prompt", "p"}, {"executor_profile_id", claude()}});
  EXPECT_EQ(refused.status, 409u);
  EXPECT_EQ(refusal(refused), "Executor mismatch: session uses AMP but request specified CLAUDE_CODE.");
  EXPECT_TRUE(runs_of(session).empty());

  // The agent is still the wrong one, yet the answer is 422 and not 409: the body is read before
  // the executor is compared.
  auto body = follow_up(session, {{"executor_profile_id", claude()}});
  EXPECT_EQ(body.status, 422u) << "prompt is required";
}

TEST_F(SessionFollowUp, ARetryDropsTheLaterRunsAndResetsTheWorktree) {
  auto a = attempt();
  const auto repo = a.worktrees["api"];
  const auto session = open_session(a.workspace_id);
  // The two runs write different files, so the files left after the retry show how far back the
  // worktree went.
  agent_plays("FAKE", claude_run({writes(repo / "first.txt")}));
  auto first = follow_up_and_settle(session, "first");
  agent_plays("FAKE", claude_run({writes(repo / "second.txt")}));
  auto second = follow_up_and_settle(session, "second");
  ASSERT_TRUE(std::filesystem::exists(repo / "second.txt"));
  // Taken from the run before the retried one, because the retry has to resume where that run
  // ended.
  const auto resume_message = message_id_of(id_of(first));
  ASSERT_TRUE(resume_message);

  // The retry itself writes nothing, so a second.txt found afterwards could only be left over from
  // the dropped run.
  agent_plays("FAKE", claude_run({}));
  auto retry = data(follow_up(session, {{"prompt", "second, again"},
                                        {"executor_profile_id", claude()},
                                        {"retry_process_id", second["id"]}}));
  settle(session);
  EXPECT_TRUE(std::filesystem::exists(repo / "first.txt"));
  EXPECT_FALSE(std::filesystem::exists(repo / "second.txt")) << "the worktree went back to before the retried run";
  const auto request = request_of(retry);
  EXPECT_EQ(request["type"], "CodingAgentFollowUpRequest");
  EXPECT_EQ(request["session_id"], claude_scenarios::kSessionId);
  EXPECT_EQ(request["reset_to_message_id"], *resume_message);
  for (const auto& run : runs_of(session))
    EXPECT_EQ(run.dropped, run.id == id_of(second)) << "only the retried run is dropped";

  // The new session shares the workspace but not the run. Nothing is running and no agent is
  // recorded yet, so the request gets as far as the reset, whose failure is answered with 500.
  auto elsewhere = follow_up(open_session(a.workspace_id),
                             {{"prompt", "p"}, {"executor_profile_id", claude()}, {"retry_process_id", second["id"]}});
  EXPECT_EQ(elsewhere.status, 500u) << "a run of another session";
}

TEST_F(SessionFollowUp, OnlyAContextOverflowTruncatesTheResumedConversation) {
  auto a = attempt();
  const auto session = open_session(a.workspace_id);
  auto first = follow_up_and_settle(session, "first");
  const auto message = message_id_of(id_of(first));
  ASSERT_TRUE(message);
  // The overflow comes first, while `first` is the sole earlier run, so its message is the
  // expected cut. The second pass rewrites the error on every agent run of the session, the
  // overflowed one included, and the conversation is resumed whole.
  for (const auto& [error_type, truncated] : std::vector<std::pair<std::string, bool>>{
           {"contextOverflow", true}, {"rateLimited", false}}) {
    sql("UPDATE execution_processes SET error_type = ? WHERE session_id = ? AND run_reason = 'codingagent'",
        error_type, session);
    auto next = follow_up_and_settle(session, "go on");
    const auto request = request_of(next);
    EXPECT_EQ(request["type"], "CodingAgentFollowUpRequest");
    EXPECT_EQ(request["reset_to_message_id"], truncated ? Json(*message) : Json(nullptr)) << error_type;
  }
}

}  // namespace
}  // namespace zq::server::routes::testing
