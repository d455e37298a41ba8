/*
 * Runs the start-up repairs through the service and checks what they leave in the database rows
 * and in the log. The tests set up tasks, sessions and processes with fixed times, call a repair
 * to its end, then read the rows back. Some repeat the repair to show that a second pass changes
 * nothing. The last test breaks a table to show that the steps don't depend on each other's
 * success.
 */
#include <gtest/gtest.h>

#include "services/attempts/container/repair_test_fixture.h"
#include "tests/support/log_capture.h"

namespace zq::services::container {
namespace {

using db::models::ExecutionProcessStatus;
using db::models::TaskStatus;

// The initializer runs before `main`, so the sandbox is registered before the first test starts.
// The pointer itself is not read, hence the attribute.
[[maybe_unused]] auto* const kRecoverySandbox = test::add_git_sandbox();

// The helpers block on the service's coroutines, which lets the tests read as plain sequential
// code.
class StartupRecovery : public testing::RepairTest<> {
 protected:
  // A task with a workspace (no directory, no repositories) and a session.
  std::pair<utils::Uuid, utils::Uuid> other_task(const std::string& status) {
    // The statement has three placeholders but two arguments follow it: `add` fills the first with
    // a new id and returns that id.
    const auto task = add("INSERT INTO tasks (id, project_id, title, status) VALUES (?, ?, 'Other', ?)", project_, status);
    const auto session = add_session(add_workspace(task), "CODEX", "2026-01-01 00:00:00.000");
    return {task, session};
  }
  // A fatal assertion leaves this helper alone, not the test that called it; the test is marked
  // failed but its later checks still run.
  void cleanup() { ASSERT_TRUE(utils::block_on(host_->cleanup_orphan_executions(kStarted))); }
  void backfill() { ASSERT_TRUE(utils::block_on(host_->backfill_before_head_commits())); }

  // The dividing instant, noon: a run started at 10:00 counts as orphaned, one started a
  // millisecond after noon does not.
  const utils::Timestamp kStarted = *utils::parse_timestamp("2026-01-01T12:00:00Z");
};

TEST_F(StartupRecovery, OrphanedRunsOfThePreviousRunFail) {
  auto worktree = make_container();
  worktree.write("a.txt", "work\n");
  const auto head = worktree.commit_all("work");
  const auto agent = process("2026-01-01 10:00:00.000", "running");
  // The end commit is left empty on purpose, so that finding `head` there later proves the repair
  // wrote it.
  state(agent, base_, std::nullopt);
  // Started by this run, after the instant: left alone.
  const auto current = process("2026-01-01T12:00:00.001Z", "running");

  // Three further tasks cover the choices about task status: a dev server's task must not move, a
  // done task must stay done, and a set-up script's task must go to review.
  const auto [dev_task, dev_session] = other_task("inprogress");
  const auto dev = process("2026-01-01 10:00:00.000", "running", "devserver", dev_session);
  const auto [done_task, done_session] = other_task("done");
  const auto done_run = process("2026-01-01 10:00:00.000", "running", "codingagent", done_session);
  const auto [bare_task, bare_session] = other_task("todo");
  const auto bare = process("2026-01-01 10:00:00.000", "running", "setupscript", bare_session);

  test::LogCapture log;
  cleanup();
  for (const auto& id : {agent, dev, done_run, bare}) {
    EXPECT_EQ(process_row(id).status, ExecutionProcessStatus::failed);
    EXPECT_FALSE(process_row(id).exit_code);
    EXPECT_TRUE(process_row(id).completed_at);
  }
  EXPECT_EQ(commit_of(agent, "after_head_commit"), head);
  EXPECT_EQ(task_status(task_), TaskStatus::inreview);
  EXPECT_EQ(task_status(dev_task), TaskStatus::inprogress);
  EXPECT_EQ(task_status(done_task), TaskStatus::done);
  // This workspace has no directory, so no commits can be recorded for it, yet its task still has
  // to move.
  EXPECT_EQ(task_status(bare_task), TaskStatus::inreview);
  EXPECT_EQ(process_row(current).status, ExecutionProcessStatus::running);
  EXPECT_EQ(log.count("Found orphaned execution process " + agent.to_string() + " for session " + session_.to_string()),
            1u);
  // Four orphans, one line each; the run started after the instant adds none.
  EXPECT_EQ(log.count("Marked orphaned execution process "), 4u);

  // On the second pass the four runs are no longer marked running, so none is found and no line
  // about an orphan appears.
  test::LogCapture again;
  cleanup();
  EXPECT_EQ(again.count("orphaned"), 0u);
  EXPECT_EQ(process_row(current).status, ExecutionProcessStatus::running);
}

TEST_F(StartupRecovery, BeforeCommitsComeFromThePreviousProcessOrTheTargetBranch) {
  // The start times, one second apart, define which process precedes which.
  const auto first = process("2026-01-01 00:00:01.000");
  state(first, std::nullopt, "aaa");
  const auto second = process("2026-01-01 00:00:02.000");
  state(second, std::nullopt, "bbb");
  process("2026-01-01 00:00:03.000", "completed", "setupscript");  // no state for the repository
  // Its direct predecessor has no state for the repository. The repair doesn't reach further back
  // to `bbb` but falls back to the target branch, so the expected commit below is `base_`.
  const auto fourth = process("2026-01-01 00:00:04.000");
  state(fourth, std::nullopt, "ccc");
  // Already has a start commit, which must survive although the preceding run ended at `ccc`.
  const auto complete = process("2026-01-01 00:00:05.000");
  state(complete, "x", "y");

  // A workspace whose target branch does not exist keeps its gap.
  const auto lost_workspace = add_workspace(task_);
  ASSERT_TRUE(db::models::WorkspaceRepo::create_many(pool(), lost_workspace, {{repo_row_.id, "gone", std::nullopt}}));
  const auto lost = process("2026-01-01 00:00:01.000", "completed", "codingagent",
                            add_session(lost_workspace, std::nullopt, "2026-01-01 00:00:00.000"));
  state(lost, std::nullopt, "ddd");

  test::LogCapture log;
  backfill();
  EXPECT_EQ(commit_of(first, "before_head_commit"), base_);
  EXPECT_EQ(commit_of(second, "before_head_commit"), "aaa");
  EXPECT_EQ(commit_of(fourth, "before_head_commit"), base_);
  EXPECT_EQ(commit_of(complete, "before_head_commit"), "x");
  EXPECT_FALSE(commit_of(lost, "before_head_commit"));
  EXPECT_EQ(log.count("Backfill: Failed to resolve base branch OID for workspace " + lost_workspace.to_string() +
                      " (branch gone)"),
            1u);

  // Repeating the repair must leave commits it has already filled in unchanged.
  backfill();
  EXPECT_EQ(commit_of(second, "before_head_commit"), "aaa");
}

TEST_F(StartupRecovery, RepoNamesComeFromTheirPaths) {
  const auto proj = add("INSERT INTO repos (id, path, name, display_name) VALUES (?, '/work/proj', "
                        "'__NEEDS_BACKFILL__', '__NEEDS_BACKFILL__')");
  const auto root = add("INSERT INTO repos (id, path, name, display_name) VALUES (?, '/', "
                        "'__NEEDS_BACKFILL__', '__NEEDS_BACKFILL__')");
  ASSERT_TRUE(utils::block_on(host_->backfill_repo_names()));
  const auto names = [&](const utils::Uuid& id) {
    // The outer dereference order matters little here but both are needed: one unwraps the query's
    // result, the other the optional row.
    auto repo = **db::models::Repo::find_by_id(pool(), id);
    return std::pair{repo.name, repo.display_name};
  };
  EXPECT_EQ(names(proj), std::pair(std::string("proj"), std::string("proj")));
  EXPECT_EQ(names(root), std::pair(root.to_string(), root.to_string()));
  // A repository without the placeholder keeps the name it has.
  EXPECT_EQ(names(repo_row_.id).first, "demo");
}

TEST_F(StartupRecovery, EveryStepRunsWhenAnEarlierOneFails) {
  const auto proj = add("INSERT INTO repos (id, path, name, display_name) VALUES (?, '/work/proj', "
                        "'__NEEDS_BACKFILL__', '__NEEDS_BACKFILL__')");
  // Without this table the queries of the first two steps fail, while `repos` stays intact, so the
  // third step can still succeed and show that it was reached.
  ASSERT_TRUE(db::execute(pool(), "ALTER TABLE execution_processes RENAME TO execution_processes_gone"));
  test::LogCapture log;
  utils::block_on(run_startup_tasks(host_, kStarted));
  EXPECT_EQ(log.count("Failed to cleanup orphan executions: "), 1u);
  EXPECT_EQ(log.count("Failed to backfill before head commits: "), 1u);
  EXPECT_EQ((**db::models::Repo::find_by_id(pool(), proj)).name, "proj");
  EXPECT_EQ(log.count("Background startup tasks completed"), 1u);
}

}  // namespace
}  // namespace zq::services::container
