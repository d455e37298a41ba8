/*
 * Plays scripted agents and scripts in workspaces of git repositories and checks what their end
 * leaves behind: commits, the turn's summary, further runs, the task's status and the number of
 * notifications. Each test sets the script with agent_plays before it starts a run, and looks at
 * the results once the run has ended. Where a state has to be seen while an agent is alive, the
 * agent loops until a gate file appears, and the test creates that file when it has seen enough.
 */
#include <gtest/gtest.h>

#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process_repo_state.h"
#include "db/models/scratch.h"
#include "local_deployment/after_run_fixture.h"
#include "tests/support/log_capture.h"
#include "utils/text/text.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

using db::models::TaskStatus;
using executors::ExecutorActionKind;

class AfterRun : public test_support::AfterRunFixture {
 protected:
  // Starts the agent run of profile `variant` without waiting for it.
  ExecutionProcess start_agent(const db::models::Workspace& ws, const db::models::Session& s,
                               const std::string& variant = "FAKE",
                               std::optional<executors::ExecutorAction> next = std::nullopt) {
    // Without `next` the action holds a null pointer and is the last link of its chain; with it
    // the given action is moved in as the following link.
    executors::ExecutorAction action(executors::CodingAgentInitialRequest{"do it", droid(variant), std::nullopt},
                                     next ? std::make_unique<executors::ExecutorAction>(std::move(*next)) : nullptr);
    return start(ws, s, std::move(action), ExecutionProcessRunReason::codingagent);
  }
  static executors::ExecutorAction cleanup(const std::string& text) {
    return executors::ExecutorAction(executors::ScriptRequest{text, executors::ScriptRequestLanguage::Bash,
                                                              executors::ScriptContext::CleanupScript, std::nullopt});
  }
  // Puts the message in two places, as a stored draft and in the in-memory queue, which the tests
  // check separately through has_draft and has_queued. The draft takes a copy, so `data` can be
  // moved into the queue afterwards. A failed assertion here leaves only this helper, not the
  // calling test.
  void queue(const db::models::Session& s, executors::ExecutorProfileId profile, const std::string& message,
             std::optional<std::vector<std::string>> images = std::nullopt) {
    db::models::DraftFollowUpData data{message, std::move(profile), std::move(images)};
    ASSERT_TRUE(db::models::Scratch::create(pool(), s.id, {db::models::ScratchPayload(data)}));
    queue_->queue_message(s.id, std::move(data));
  }
  // A lookup that fails marks the test as failed and counts as no draft.
  bool has_draft(const db::models::Session& s) {
    auto found = db::models::Scratch::find_by_id(pool(), s.id, db::models::ScratchType::DRAFT_FOLLOW_UP);
    EXPECT_TRUE(found);
    return found && *found;
  }
  std::string head(const db::models::Workspace& ws, const std::string& name) {
    return test::GitRepo::at(worktree(ws, name)).head();
  }
  // Gives nothing both when the run has no row for the repository and when its row holds no head
  // after the run.
  std::optional<std::string> after_head(const utils::Uuid& run, const utils::Uuid& repo_id) {
    auto states = db::models::ExecutionProcessRepoState::find_by_execution_process_id(pool(), run);
    EXPECT_TRUE(states);
    for (const auto& s : *states)
      if (s.repo_id == repo_id) return s.after_head_commit;
    return std::nullopt;
  }
  // Who the task told the user it was done, once the runs have settled.
  std::size_t finalized() { return notifier_->count(); }
};

TEST_F(AfterRun, AnAgentsLastAnswerIsKeptAndCommitsTheOneRepositoryItChanged) {
  const auto ws = repo_workspace({"a", "b", "c"});
  const auto gate = tmp_ / "gate";
  // The loop keeps the agent running after its answer and its write, so the test can read the live
  // store before the end of the run is handled.
  agent_plays("FAKE", {says("Reworked the parser."), writes(worktree(ws, "b") / "parser.c", "int parse(void);\n"),
                       runs("while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done")});
  const auto s = session(ws);
  // Taken before the start, as the value that must still hold for the untouched repository
  // afterwards.
  const auto a_before = head(ws, "a");
  const auto run = start_agent(ws, s);
  // The answer is in the conversation before the agent ends.
  const auto store = runs_->msg_stores()->get(run.id);
  ASSERT_TRUE(store);
  // Polled, because the call gives nothing while the entry has not arrived and also when the
  // stores happen to be locked for writing.
  ASSERT_TRUE(eventually([&] { return extract_last_assistant_message(*runs_->msg_stores(), run.id).has_value(); }));
  std::ofstream(gate).put('\n');
  settle(s.id);

  const auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), run.id);
  // The first check is for a query that worked, the second for a turn that exists.
  ASSERT_TRUE(turn && *turn);
  EXPECT_EQ((*turn)->summary, "Reworked the parser.");
  // The count is git's raw output, hence the newline: the commit the workspace began with plus the
  // agent's work makes 2, while a and c stay at 1.
  EXPECT_EQ(commit_count(worktree(ws, "b")), "2\n");
  // The agent's last answer serves twice, as the turn's summary and as the commit message.
  EXPECT_EQ(utils::trim_whitespace(last_message(worktree(ws, "b"))), "Reworked the parser.");
  for (const char* name : {"a", "c"}) EXPECT_EQ(commit_count(worktree(ws, name)), "1\n") << name;
  // The heads after the run, changed or not.
  const auto repos = *db::models::WorkspaceRepo::find_repos_for_workspace(pool(), ws.id);
  for (const auto& repo : repos)
    EXPECT_EQ(after_head(run.id, repo.id), repo.name == "a" ? a_before : head(ws, repo.name)) << repo.name;
  EXPECT_EQ(runs_of(s.id).size(), 1u);
  EXPECT_EQ(task_status(), TaskStatus::inreview);
  EXPECT_EQ(finalized(), 1u);
}

// The clean-up is chained behind the agent so that a single run in the session proves it was not
// started.
TEST_F(AfterRun, AFailedAgentKeepsNothingStartsNothingAndIsFinalized) {
  const auto ws = repo_workspace({"a"});
  agent_plays("FAKE", {writes(worktree(ws, "a") / "half.txt", "half done\n"), exits(1)});
  const auto s = session(ws);
  test::LogCapture log;
  const auto run = run_agent(ws, s, "FAKE", cleanup("echo cleaned > a/cleaned.txt"));

  EXPECT_EQ(run.status, ExecutionProcessStatus::failed);
  EXPECT_EQ(commit_count(worktree(ws, "a")), "1\n");
  // The work is not committed, but it is not thrown away either: the file stays in the worktree.
  EXPECT_TRUE(fs::exists(worktree(ws, "a") / "half.txt"));
  EXPECT_EQ(runs_of(s.id).size(), 1u) << "no clean-up after a failure";
  EXPECT_EQ(task_status(), TaskStatus::inreview);
  EXPECT_EQ(finalized(), 1u);
  // Tells a commit that was never tried from one that was tried and failed; the commit count alone
  // would be the same.
  EXPECT_EQ(log.count("Failed to commit"), 0);
}

// What counts as a change is either uncommitted work or a moved HEAD. The second case leaves a
// clean tree and is recognised by the HEAD of b alone.
TEST_F(AfterRun, AnAgentThatChangedNothingSkipsItsCleanupWhileOneThatCommittedGetsIt) {
  struct Case {
    const char* name;
    bool commits_itself;
  };
  for (const auto& c : {Case{"changed nothing", false}, Case{"committed itself", true}}) {
    SCOPED_TRACE(c.name);
    const auto ws = repo_workspace({"a", "b"});
    std::vector<json> plays{says("looked around")};
    if (c.commits_itself)
      plays.push_back(runs("cd '" + worktree(ws, "b").string() + "' && echo mine > own.txt && git add own.txt && "
                           "git commit -q -m 'agent commit'"));
    agent_plays("FAKE", plays);
    const auto s = session(ws);
    // The notifier counts across both cases, so each case compares with the count at its own
    // start.
    const auto finalized_before = finalized();
    test::LogCapture log;
    run_agent(ws, s, "FAKE", cleanup("echo cleaned > a/cleaned.txt"));

    const auto runs = runs_of(s.id);
    const std::string skipped = "Skipping cleanup script for workspace " + ws.id.to_string() +
                                " - no changes made by coding agent";
    // The commit was made in b while the clean-up writes in a, so one changed repository is enough
    // to start the clean-up for the workspace.
    if (c.commits_itself) {
      ASSERT_EQ(runs.size(), 2u);
      EXPECT_EQ(runs[1].run_reason, ExecutionProcessRunReason::cleanupscript);
      EXPECT_EQ(log.count(skipped), 0);
      EXPECT_EQ(utils::trim_whitespace(last_message(worktree(ws, "a"))),
                "Cleanup script changes for workspace " + ws.id.to_string());
    } else {
      EXPECT_EQ(runs.size(), 1u);
      EXPECT_EQ(log.count(skipped), 1);
      EXPECT_FALSE(fs::exists(worktree(ws, "a") / "cleaned.txt"));
    }
    // With a clean-up the agent's run still has a link to start and leaves finalizing to the
    // script's run; without one the chain ends at the agent, which finalizes at once.
    EXPECT_EQ(finalized() - finalized_before, 1u) << "finalized exactly once";
  }
}

// Unlike a failed agent, a clean-up script that exits with 3 gets its work committed: the first
// commit plus partial.txt makes 2.
TEST_F(AfterRun, AFailedCleanupScriptStillHasItsChangesCommitted) {
  const auto ws = repo_workspace({"a"});
  const auto s = session(ws);
  const auto run = run_script(ws, s, "echo partial > a/partial.txt; exit 3", ExecutionProcessRunReason::cleanupscript);
  EXPECT_EQ(run.status, ExecutionProcessStatus::failed);
  EXPECT_EQ(commit_count(worktree(ws, "a")), "2\n");
  EXPECT_EQ(utils::trim_whitespace(last_message(worktree(ws, "a"))),
            "Cleanup script changes for workspace " + ws.id.to_string());
  EXPECT_EQ(finalized(), 1u);
}

TEST_F(AfterRun, AQueuedMessageAfterSuccessBecomesTheSessionsNextAgentRun) {
  struct Case {
    const char* name;
    std::optional<std::string> agent_session;
    bool changes;  // without changes the chain ends at the agent, with them it ends after it
  };
  // The first two cases end the chain because the run has no further link, the third because the
  // commit stage finds no change; the queued message must be taken in all three.
  for (const auto& c : {Case{"resuming the agent's session", "agent-sess-1", true},
                        Case{"without anything to resume", std::nullopt, true},
                        Case{"after an agent that changed nothing", "agent-sess-2", false}}) {
    SCOPED_TRACE(c.name);
    const auto ws = repo_workspace({"a"}, {{"a", "echo cleaned > cleaned.txt"}});
    // Named after the workspace, so the gate opened in one case does not release the agent of the
    // next.
    const auto gate = tmp_ / ("gate-" + ws.id.to_string());
    // The run's own session is the one the follow-up resumes; without one it starts afresh.
    std::vector<json> plays{c.agent_session ? says("first answer", *c.agent_session) : prints("first answer")};
    if (c.changes) plays.push_back(writes(worktree(ws, "a") / "work.txt", "work\n"));
    agent_plays("FAKE", plays);
    // The follow-up runs under its own profile and waits at the gate, which keeps it alive while
    // its row and the task's status are checked.
    agent_plays("HOLD", {runs("while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done")});
    const auto s = session(ws);
    if (c.agent_session) past_turn(s, *c.agent_session);
    queue(s, droid("HOLD"), "now the tests", std::vector<std::string>{"img-1", "img-2"});
    const auto finalized_before = finalized();

    const auto first = start_agent(ws, s);
    // Waits for the first run's monitor only, as the follow-up cannot end before the gate exists.
    // The stages run inside that monitor, so the follow-up has been started by the time it is
    // done.
    ASSERT_TRUE(utils::block_on(runs_->exit_monitor_handles().get(first.id)->wait_for(60s)));

    EXPECT_FALSE(queue_->has_queued(s.id));
    EXPECT_FALSE(has_draft(s));
    EXPECT_EQ(finalized(), finalized_before) << "the task goes on";
    EXPECT_EQ(task_status(), TaskStatus::inprogress);
    const auto runs = runs_of(s.id);
    ASSERT_FALSE(runs.empty());
    const auto& next = runs.back();
    ASSERT_NE(next.id, first.id) << "no follow-up started";
    EXPECT_EQ(next.run_reason, ExecutionProcessRunReason::codingagent);
    const auto action = next.get_executor_action();
    ASSERT_TRUE(action);
    const std::string prompt = "now the tests\n\n<attached_image_ids>\n[\"img-1\",\"img-2\"]\n</attached_image_ids>";
    // A known agent session gives a follow-up request that resumes it; without one the same prompt
    // goes out as an initial request.
    if (c.agent_session) {
      const auto* follow_up = std::get_if<executors::CodingAgentFollowUpRequest>(&(*action)->typ);
      ASSERT_TRUE(follow_up);
      EXPECT_EQ(follow_up->session_id, *c.agent_session);
      EXPECT_EQ(follow_up->reset_to_message_id, std::nullopt);
      EXPECT_EQ(follow_up->prompt, prompt);
      EXPECT_EQ(follow_up->executor_profile_id, droid("HOLD"));
    } else {
      const auto* initial = std::get_if<executors::CodingAgentInitialRequest>(&(*action)->typ);
      ASSERT_TRUE(initial);
      EXPECT_EQ(initial->prompt, prompt);
    }
    // The link comes from the repository's clean-up script, not from the first run, whose action
    // had none.
    ASSERT_TRUE((*action)->next_action) << "the clean-up chain follows";
    EXPECT_EQ((*action)->next_action->typ.kind(), ExecutorActionKind::ScriptRequest);

    std::ofstream(gate).put('\n');
    settle(s.id);
    // The held agent changes no file, so its clean-up is skipped and the chain ends with it: one
    // notification for the two agent runs.
    EXPECT_EQ(finalized() - finalized_before, 1u);
  }
}

// The message is lost in two different ways: after exit code 1 it is discarded without a start,
// after exit code 0 a start is tried and refused because the session belongs to another agent.
// Both end with one run and one finalization.
TEST_F(AfterRun, AQueuedMessageThatCannotRunIsDroppedAndTheTaskFinalized) {
  struct Case {
    const char* name;
    int exit_code;
    executors::ExecutorProfileId queued;
    std::string logged;
  };
  const executors::ExecutorProfileId codex{executors::BaseCodingAgent::CODEX, std::nullopt, std::nullopt, std::nullopt};
  for (const auto& c : {Case{"after a failed run", 1, droid(), "due to execution status Failed"},
                        Case{"for another agent", 0, codex,
                             "Failed to start queued follow-up: Executor mismatch: session uses DROID but request "
                             "specified CODEX"}}) {
    SCOPED_TRACE(c.name);
    const auto ws = repo_workspace({"a"});
    agent_plays("FAKE", {says("done"), writes(worktree(ws, "a") / "w.txt", "w\n"), exits(c.exit_code)});
    const auto s = session(ws);
    queue(s, c.queued, "and then this");
    const auto finalized_before = finalized();
    // Made anew in each case, so the counts below cover this case's run alone.
    test::LogCapture log;
    run_agent(ws, s);

    EXPECT_EQ(log.count(c.logged), 1) << log.text();
    EXPECT_FALSE(queue_->has_queued(s.id));
    EXPECT_EQ(runs_of(s.id).size(), 1u);
    EXPECT_EQ(finalized() - finalized_before, 1u);
    if (c.exit_code != 0) {
      EXPECT_TRUE(has_draft(s)) << "a discarded message keeps its draft";
      EXPECT_EQ(log.count("Discarding queued message for session " + s.id.to_string()), 1);
    }
  }
}

}  // namespace
}  // namespace zq::local_deployment
