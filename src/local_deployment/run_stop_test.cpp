/*
 * Stops real child processes in several ways and then checks what is left: the process group, the
 * database row, the message store and the task's status. Most tests start a shell script through
 * the fixture, note its process group, call a stop on the service and look at the results.
 * Handles, stores and group ids are taken before the stop, since the service drops its own entries
 * while ending a run. Log lines serve as evidence where the order or number of steps leaves no
 * other trace.
 */
#include "db/models/execution_process_repo_state.h"
#include "db/models/task.h"
#include "local_deployment/run_test_fixture.h"
#include "tests/support/log_capture.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using test_support::RunFixture;

class RunStop : public RunFixture {
 protected:
  // Has to be called while the child is still in the store. If it is absent the test is marked
  // failed and 0 is returned, which is not a usable group id.
  pid_t group_of(const utils::Uuid& id) {
    auto child = utils::block_on(runs_->child_store().get(id));
    EXPECT_TRUE(child);
    return child ? *child->child.process_group() : 0;
  }
  // Reads the row anew on each call, so it shows what the service wrote and not the fixture's
  // copy. The task must exist.
  db::models::TaskStatus task_status(const db::models::Workspace& ws) {
    return (*db::models::Task::find_by_id(pool(), ws.task_id))->status;
  }
  void set_task_status(const db::models::Workspace& ws, const char* status) {
    // A failing ASSERT in a helper only leaves the helper: the test is marked failed but goes on.
    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET status = ? WHERE id = ?", std::string(status), ws.task_id));
  }
};

TEST_F(RunStop, AChildIgnoringInterruptsLosesItsWholeGroupAndTheTaskGoesToReview) {
  const auto ws = workspace();
  set_task_status(ws, "inprogress");
  const auto p = process(ws);
  // Signals ignored with trap '' stay ignored in the processes a shell starts, so the sleep
  // resists SIGINT and SIGTERM as well. The echo comes after the trap, so seeing "up" proves that
  // the signals are already ignored when the stop begins.
  const auto store = start(ws, p, "trap '' INT TERM; sleep 300 & echo up; wait");
  ASSERT_TRUE(eventually([&] { return stdout_of(*store) == "up\n"; }));
  const pid_t group = group_of(p.id);

  test::LogCapture log;
  auto stopped = utils::block_on(runs_->stop_execution(p, ExecutionProcessStatus::killed));
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  // One log line for each signal; a third one shows that it took SIGKILL to end the group.
  EXPECT_EQ(log.count("Sending "), 3) << "SIGINT and SIGTERM are ignored";
  EXPECT_FALSE(utils::process_group_alive(group)) << "the sleeping grandchild went too";
  // The test's own pointer keeps the store readable after the service has removed it from its
  // table, which the next line checks.
  EXPECT_TRUE(store->get_history().back().is<utils::LogMsg::Finished>());
  EXPECT_EQ(runs_->msg_stores()->get(p.id), nullptr);
  EXPECT_EQ(task_status(ws), db::models::TaskStatus::inreview);

  // Its monitor finds the child gone and keeps the stop's status.
  wait_for_end(p.id);
  // The script has no cancellation token, so the stop left its monitor running. That monitor must
  // not overwrite the recorded status or add an exit code.
  EXPECT_EQ(row(p.id).status, ExecutionProcessStatus::killed);
  EXPECT_EQ(row(p.id).exit_code, std::nullopt);
}

// The service's end with a run still going: the run is killed and recorded,
// and its monitor, exit watcher and forwarder (and the clean-up loop) are
// stopped and awaited, so nothing the service started runs after it.
TEST_F(RunStop, EndingTheServiceWithARunInFlightStopsAndAwaitsEverythingItStarted) {
  const auto ws = workspace();
  const auto p = process(ws);
  const auto store = start(ws, p, "trap '' INT TERM; sleep 300 & echo up; wait");
  ASSERT_TRUE(eventually([&] { return stdout_of(*store) == "up\n"; }));
  const pid_t group = group_of(p.id);
  // Taken before the shutdown, which empties the tables; the copies still tell whether the tasks
  // behind them have ended.
  const auto monitor = runs_->exit_monitor_handles().get(p.id);
  const auto forwarder = runs_->output_forwarders().get(p.id);
  ASSERT_TRUE(monitor && forwarder);

  // The script ignores the first two signals, so the shutdown has to go through SIGKILL with the
  // run's tasks still active.
  utils::block_on(runs_->shutdown(30s));
  EXPECT_FALSE(utils::process_group_alive(group));
  EXPECT_TRUE(monitor->is_finished()) << "its exit monitor";
  EXPECT_TRUE(forwarder->is_finished()) << "its output forwarder";
  EXPECT_TRUE(runs_->tasks().is_stopped());
  EXPECT_EQ(runs_->tasks().size(), 0u) << "nothing the service started still runs";
  EXPECT_EQ(row(p.id).status, ExecutionProcessStatus::killed);
  EXPECT_TRUE(store->get_history().back().is<utils::LogMsg::Finished>());
  EXPECT_EQ(runs_->msg_stores()->get(p.id), nullptr);
  EXPECT_EQ(runs_->output_forwarders().size(), 0u);
}

TEST_F(RunStop, StoppingAnExitedChildOrADevServerSucceedsAndADevServerKeepsTheTaskStatus) {
  const auto ws = workspace();
  set_task_status(ws, "inprogress");
  const auto exited = process(ws);
  start(ws, exited, "exit 0");
  // The child may already have been recorded by its monitor or not. Either way the result is the
  // same: if the row has ended, the stop changes nothing and succeeds; if not, it writes completed
  // with code 0 itself.
  auto stopped = utils::block_on(runs_->stop_execution(exited, ExecutionProcessStatus::completed));
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  wait_for_end(exited.id);
  EXPECT_EQ(row(exited.id).status, ExecutionProcessStatus::completed);
  EXPECT_EQ(row(exited.id).exit_code, 0) << "a stop recorded completed writes exit code 0";

  // The first stop may have moved the task to review, so the status is set again to make a change
  // by the second one visible.
  set_task_status(ws, "inprogress");
  const auto server = process(ws, ExecutionProcessRunReason::devserver);
  // exec replaces the shell with sleep, so the process started is the one that receives the
  // signals.
  start(ws, server, "exec sleep 300");
  stopped = utils::block_on(runs_->stop_execution(server, ExecutionProcessStatus::killed));
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  EXPECT_EQ(task_status(ws), db::models::TaskStatus::inprogress);
  EXPECT_EQ(row(server.id).status, ExecutionProcessStatus::killed);
}

TEST_F(RunStop, TheStopRecordsTheHeadOfEachCheckedOutRepository) {
  const auto checked_out = repo("alpha", "Alpha");
  const auto linked = repo("beta", "Beta");
  auto ws = workspace();
  for (const auto& [id, name] : {std::pair{checked_out, "alpha"}, std::pair{linked, "beta"}})
    add("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, 'main')", ws.id, id);
  const fs::path dir = *ws.container_ref;
  // alpha becomes a real worktree inside the workspace, while beta is only a symlink to its
  // source. The stop has to tell them apart by the link alone, since git could read a commit
  // through either path.
  test::GitRepo::at(source("alpha")).git({"worktree", "add", "-q", "-b", "zq/run", (dir / "alpha").string()});
  fs::create_directory_symlink(source("beta"), dir / "beta");

  const auto session = db::models::Session::create(pool(), std::nullopt, utils::Uuid::new_v4(), ws.id);
  // Both repositories start without an after-commit, so a value found later was written by the
  // stop.
  auto p = ExecutionProcess::create(pool(), utils::Uuid::new_v4(), session->id, ExecutionProcessRunReason::codingagent,
                                    script("true"), {{checked_out, std::nullopt, std::nullopt, std::nullopt}, {linked, std::nullopt, std::nullopt, std::nullopt}});
  ASSERT_TRUE(p);
  start(ws, *p, "exec sleep 300");
  ASSERT_TRUE(utils::block_on(runs_->stop_execution(*p, ExecutionProcessStatus::killed)));

  const auto head = test::GitRepo::at(dir / "alpha").git({"rev-parse", "HEAD"});
  const auto states = db::models::ExecutionProcessRepoState::find_by_execution_process_id(pool(), p->id);
  // Both rows must exist; otherwise an absent row for beta could pass for a skipped one.
  ASSERT_TRUE(states && states->size() == 2);
  for (const auto& state : *states) {
    // git ends its output with a newline, which the stored id lacks, so one is added before
    // comparing.
    if (state.repo_id == checked_out) EXPECT_EQ(state.after_head_commit.value_or("") + "\n", head);
    else EXPECT_EQ(state.after_head_commit, std::nullopt) << "a linked repository is skipped";
  }
}

// Three runs are made one after another, and the order in which they are ended is read back from
// the log, where each is named before its end is recorded.
TEST_F(RunStop, KillAllStopsEveryRunningProcessOldestFirst) {
  const auto ws = workspace();
  std::vector<ExecutionProcess> runs;
  std::vector<pid_t> groups;
  for (int i = 0; i < 3; ++i) {
    runs.push_back(process(ws));
    start(ws, runs.back(), "exec sleep 300");
    groups.push_back(group_of(runs.back().id));
  }
  test::LogCapture log;
  ASSERT_TRUE(utils::block_on(runs_->kill_all_running_processes()));
  EXPECT_EQ(log.count("Found 3 running processes to kill"), 1);
  std::vector<std::string> order;
  for (const auto& line : log.lines())
    if (line.message.starts_with("Killing process: id="))
      order.push_back(line.message.substr(20, 36));
  ASSERT_EQ(order.size(), 3u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(order[i], runs[i].id.to_string());
    EXPECT_EQ(row(runs[i].id).status, ExecutionProcessStatus::killed);
    EXPECT_FALSE(utils::process_group_alive(groups[i]));
  }
}

TEST_F(RunStop, SendNowCancelsTheNewestRunningTurnsTokenAndKeepsIt) {
  const auto ws = workspace();
  EXPECT_TRUE(utils::block_on(runs_->interrupt_for_send_now(utils::Uuid::new_v4()))) << "no running process";

  const auto p = process(ws, ExecutionProcessRunReason::codingagent);
  // The child is spawned and adopted by hand, because a script run would have no token to cancel.
  auto child = utils::spawn(utils::SpawnOptions{.argv = {"sleep", "300"}});
  ASSERT_TRUE(child);
  // Copies of the token share one state, so cancelling the service's copy shows in this one.
  utils::CancellationToken token;
  utils::block_on(runs_->adopt_child(p.id, executors::SpawnedChild{std::move(*child), std::nullopt, token}));
  test::LogCapture log;
  ASSERT_TRUE(utils::block_on(runs_->interrupt_for_send_now(p.session_id)));
  // The second call finds the token still in the table and cancels it again; that is harmless, and
  // the log counts both.
  ASSERT_TRUE(utils::block_on(runs_->interrupt_for_send_now(p.session_id)));
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_TRUE(runs_->cancellation_tokens().get(p.id));
  EXPECT_EQ(log.count("send-now: interrupted execution " + p.id.to_string()), 2);

  // A stop then removes the token, gives the monitor its wait and kills the child.
  ASSERT_TRUE(utils::block_on(runs_->stop_execution(p, ExecutionProcessStatus::killed)));
  EXPECT_FALSE(runs_->cancellation_tokens().get(p.id));
  EXPECT_FALSE(runs_->exit_monitor_handles().get(p.id));
  // The sleep knows nothing of the token, so the monitor's wait runs out and the stop has to kill
  // the child.
  EXPECT_EQ(log.count("Graceful shutdown timed out for process " + p.id.to_string()), 1);
}

TEST_F(RunStop, AStopWhoseStatusCannotBeWrittenLeavesTheRunAlone) {
  const auto ws = workspace();
  const auto p = process(ws);
  start(ws, p, "exec sleep 300");
  const pid_t group = group_of(p.id);
  // The trigger makes each update of the table fail, so the stop cannot record an end. It has to
  // return the error before touching the child or its store.
  ASSERT_TRUE(db::execute(pool(), "CREATE TRIGGER no_end BEFORE UPDATE ON execution_processes "
                                  "BEGIN SELECT RAISE(ABORT, 'read only'); END"));
  EXPECT_FALSE(utils::block_on(runs_->stop_execution(p, ExecutionProcessStatus::killed)));
  EXPECT_TRUE(utils::process_group_alive(group));
  EXPECT_TRUE(runs_->msg_stores()->get(p.id));
  // With the trigger gone, the end of this still running process can be recorded again.
  ASSERT_TRUE(db::execute(pool(), "DROP TRIGGER no_end"));
}

}  // namespace
}  // namespace zq::local_deployment
