/*
 * Runs the turn queries against a test database, with parent rows built by the ModelTest helpers.
 * The fixture makes one workspace with one session, and `run_with_turn` adds a process and its
 * turn, to the fixture's session unless told otherwise. The tests cover the life of a single turn,
 * the choice of the run to resume, the listing of a session and the seen flag per workspace.
 */
#include "db/models/coding_agent_turn.h"

#include <gtest/gtest.h>

#include "db/models/model_test_support.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

class TurnTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Built from the outside in, as each row needs the id of its parent: project, task, workspace,
    // then session.
    workspace_ = workspace(task(project()));
    session_ = session(workspace_);
  }

  // An agent run with its turn; the agent session id is set when given.
  Uuid run_with_turn(Process p, std::optional<std::string> agent_session = std::nullopt,
                     std::optional<Uuid> in_session = std::nullopt) {
    const Uuid process_id = process(in_session.value_or(session_), p);
    auto turn = CodingAgentTurn::create(pool(), {process_id, "prompt"}, Uuid::new_v4());
    EXPECT_TRUE(turn) << turn.error().message();
    if (agent_session) {
      // `create` stores a null agent session id, so giving a run one takes this second step.
      EXPECT_TRUE(CodingAgentTurn::update_agent_session_id(pool(), process_id, *agent_session));
    }
    return process_id;
  }

  // A failed query is recorded as a test failure before it turns into nullopt, so it cannot pass
  // for "nothing to resume".
  std::optional<CodingAgentResumeInfo> resume() {
    auto info = CodingAgentTurn::find_latest_agent_session_id(pool(), session_);
    EXPECT_TRUE(info) << info.error().message();
    return info ? *info : std::nullopt;
  }

  Uuid workspace_, session_;
};

TEST_F(TurnTest, CreateAndUpdatesAndLookup) {
  const Uuid p = process(session_, {});
  auto turn = CodingAgentTurn::create(pool(), {p, std::nullopt}, Uuid::new_v4());
  ASSERT_TRUE(turn) << turn.error().message();
  EXPECT_EQ(turn->prompt, std::nullopt);
  EXPECT_EQ(turn->agent_session_id, std::nullopt);
  EXPECT_FALSE(turn->seen);
  EXPECT_EQ(turn->created_at, turn->updated_at);

  ASSERT_TRUE(CodingAgentTurn::update_agent_session_id(pool(), p, "sess-1"));
  ASSERT_TRUE(CodingAgentTurn::update_agent_message_id(pool(), p, "msg-1"));
  ASSERT_TRUE(CodingAgentTurn::update_agent_message_id(pool(), p, "msg-2"));
  ASSERT_TRUE(CodingAgentTurn::update_summary(pool(), p, "did it"));
  // No turn belongs to this random process id, and the update still succeeds; the summary check
  // below shows that the real turn was not touched.
  ASSERT_TRUE(CodingAgentTurn::update_summary(pool(), Uuid::new_v4(), "nobody"));
  auto found = CodingAgentTurn::find_by_execution_process_id(pool(), p);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->agent_session_id, "sess-1");
  EXPECT_EQ((*found)->agent_message_id, "msg-2");
  EXPECT_EQ((*found)->summary, "did it");
  // At least, not greater: the clock may read the same for the insert and the updates.
  EXPECT_GE((*found)->updated_at, turn->updated_at);
  EXPECT_EQ(*CodingAgentTurn::find_by_execution_process_id(pool(), Uuid::new_v4()), std::nullopt);

  // The process id is random, so the foreign key to execution_processes rejects the insert.
  auto orphan = CodingAgentTurn::create(pool(), {Uuid::new_v4(), "x"}, Uuid::new_v4());
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is_foreign_key_violation());
}

TEST_F(TurnTest, ResumeInfoPrefersCompletedThenKilledThenNewest) {
  EXPECT_EQ(resume(), std::nullopt);
  run_with_turn({.created_at = "2026-03-01T09:00:00+00:00"});  // never reported an id
  run_with_turn({.created_at = "2026-03-01T09:30:00+00:00", .dropped = true}, "dropped");
  // Neither run qualifies: the first has no agent session id, the second has one but is dropped.
  EXPECT_EQ(resume(), std::nullopt);

  run_with_turn({.status = "running", .created_at = "2026-03-01T12:00:00+00:00"}, "running");
  // A running run ranks last, yet it is the only candidate and so is chosen.
  EXPECT_EQ(resume()->session_id, "running");
  run_with_turn({.status = "killed", .created_at = "2026-03-01T08:00:00+00:00"}, "killed");
  // The killed run began at 08:00, four hours before the running one, so status must have decided.
  EXPECT_EQ(resume()->session_id, "killed");
  const Uuid done = run_with_turn({.status = "completed", .created_at = "2026-03-01T10:00:00+00:00"}, "done-1");
  run_with_turn({.status = "failed", .created_at = "2026-03-01T11:00:00+00:00"}, "failed");
  // The failed run from 11:00 is newer but has rank 2 against 0 for the completed one.
  EXPECT_EQ(resume(), (CodingAgentResumeInfo{"done-1", std::nullopt}));
  ASSERT_TRUE(CodingAgentTurn::update_agent_message_id(pool(), done, "m9"));
  // A second completed run, started at 07:00, ties on status; the newer one from 10:00 must still
  // win, now with its message id.
  run_with_turn({.status = "completed", .created_at = "2026-03-01T07:00:00+00:00"}, "done-0");
  EXPECT_EQ(resume(), (CodingAgentResumeInfo{"done-1", "m9"}));
}

TEST_F(TurnTest, SessionTurnsSkipDroppedRunsOldestFirst) {
  const Uuid a = run_with_turn({});
  run_with_turn({.dropped = true});
  const Uuid c = run_with_turn({});
  // A second session in the same workspace shows that the listing goes by session, not by
  // workspace.
  run_with_turn({}, std::nullopt, session(workspace_));  // another session
  auto turns = CodingAgentTurn::find_all_for_session(pool(), session_);
  ASSERT_TRUE(turns) << turns.error().message();
  ASSERT_EQ(turns->size(), 2u);
  EXPECT_EQ((*turns)[0].execution_process_id, a);
  EXPECT_EQ((*turns)[1].execution_process_id, c);
}

TEST_F(TurnTest, SeenMarksAndUnseenWorkspaces) {
  const Uuid archived_ws = workspace(task(project()));
  run("UPDATE workspaces SET archived = 1 WHERE id = ?", archived_ws);
  const Uuid archived_session = session(archived_ws);
  run_with_turn({}, std::nullopt, archived_session);
  run_with_turn({});
  run_with_turn({});
  const Uuid already = run_with_turn({});
  // The text 'kept' is no timestamp, so any rewrite of updated_at by the marking would show in the
  // last check.
  run("UPDATE coding_agent_turns SET seen = 1, updated_at = 'kept' WHERE execution_process_id = ?", already);

  // Two unseen turns in this workspace yield a single entry.
  EXPECT_EQ(*CodingAgentTurn::find_unseen_by_archived(pool(), false), std::vector<Uuid>{workspace_});
  EXPECT_EQ(*CodingAgentTurn::find_unseen_by_archived(pool(), true), std::vector<Uuid>{archived_ws});
  ASSERT_TRUE(CodingAgentTurn::mark_seen_by_workspace_id(pool(), workspace_));
  EXPECT_TRUE(CodingAgentTurn::find_unseen_by_archived(pool(), false)->empty());
  // Marking one workspace must leave the other's turns unseen.
  EXPECT_EQ(*CodingAgentTurn::find_unseen_by_archived(pool(), true), std::vector<Uuid>{archived_ws});
  EXPECT_EQ(one<std::string>("SELECT updated_at FROM coding_agent_turns WHERE execution_process_id = ?", already),
            "kept");
}

}  // namespace
}  // namespace zq::db::models
