/*
 * Runs short shell scripts through the host and checks, from the stored process rows, which runs
 * end when a workspace is stopped or archived. The fixture class starts a script under a chosen
 * run reason, and that reason is what the stop and archive calls treat differently. Two tests keep
 * a dev server and an agent alive side by side with long sleeps; the third starts from an idle
 * workspace so that archive scripts may run.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "services/attempts/container/attempt_test_fixture.h"

namespace zq::services::container::attempt_test {
namespace {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using executors::ExecutorAction;

class WorkspaceStop : public AttemptTest {
 protected:
  // A script run of the workspace in a session of its own.
  utils::awaitable<ExecutionProcess> run_script(std::string script, ExecutionProcessRunReason reason) {
    // A fresh session per call means the dev server and the agent of one test have just the
    // workspace in common, so a stop that reaches both must work by workspace.
    auto session = *db::models::Session::create(pool(), std::nullopt, utils::Uuid::new_v4(), workspace_id_);
    ExecutorAction action(executors::ScriptRequest{std::move(script), executors::ScriptRequestLanguage::Bash,
                                                   executors::ScriptContext::SetupScript, "alpha"});
    auto starting = host_->start_execution(workspace(), std::move(session), std::move(action), reason);
    auto started = co_await std::move(starting);
    // The ASSERT_ macros contain a plain return, which a coroutine may not have, so an EXPECT_ is
    // used here.
    EXPECT_TRUE(started) << started.error().to_string();
    co_return *started;
  }
  // Reads the row again by id: the ExecutionProcess a test holds is a copy from the start of the
  // run, and its own status would not show a later kill.
  ExecutionProcessStatus status_of(const ExecutionProcess& p) const {
    return (**ExecutionProcess::find_by_id(pool(), p.id)).status;
  }
};

TEST_F(WorkspaceStop, TryStopLeavesDevServersRunningUnlessAskedAndEndedRunsAlone) {
  // Finished before the stops below, so it shows that they do not rewrite a completed run as
  // killed.
  const auto ended = utils::block_on(run_script("true", ExecutionProcessRunReason::setupscript));
  ASSERT_EQ(status_of(ended), ExecutionProcessStatus::completed);
  utils::block_on([&]() -> utils::awaitable<void> {
    auto dev_op = run_script("sleep 60", ExecutionProcessRunReason::devserver);
    auto dev = co_await std::move(dev_op);
    auto agent_op = run_script("sleep 60", ExecutionProcessRunReason::codingagent);
    auto agent = co_await std::move(agent_op);
    // With false the agent is killed and the dev server is spared; the second call, with true,
    // takes the dev server as well.
    auto stopping = host_->try_stop(workspace(), false);
    co_await std::move(stopping);
    EXPECT_EQ(status_of(agent), ExecutionProcessStatus::killed);
    EXPECT_EQ(status_of(dev), ExecutionProcessStatus::running);
    auto all = host_->try_stop(workspace(), true);
    co_await std::move(all);
    EXPECT_EQ(status_of(dev), ExecutionProcessStatus::killed);
  }());
  EXPECT_EQ(status_of(ended), ExecutionProcessStatus::completed);
}

TEST_F(WorkspaceStop, ArchivingWhileTheAgentRunsStopsDevServersButRunsNoArchiveScript) {
  set_script(0, "archive_script", "true");
  utils::block_on([&]() -> utils::awaitable<void> {
    auto dev_op = run_script("sleep 60", ExecutionProcessRunReason::devserver);
    auto dev = co_await std::move(dev_op);
    auto agent_op = run_script("sleep 60", ExecutionProcessRunReason::codingagent);
    auto agent = co_await std::move(agent_op);
    auto archiving = host_->archive_workspace(workspace_id_);
    auto archived = co_await std::move(archiving);
    EXPECT_TRUE(archived);
    EXPECT_TRUE(workspace().archived);
    EXPECT_EQ(status_of(dev), ExecutionProcessStatus::killed);
    EXPECT_EQ(status_of(agent), ExecutionProcessStatus::running);
    // Ends the agent, which would otherwise sleep on for its 60 seconds. False is enough, as
    // archiving has already killed the dev server.
    auto stopping = host_->try_stop(workspace(), false);
    co_await std::move(stopping);
  }());
  // Looked at after the agent has ended too, so neither the archiving nor the end of the agent may
  // have started an archive script.
  for (const auto& p : processes()) EXPECT_NE(p.run_reason, ExecutionProcessRunReason::archivescript);
}

TEST_F(WorkspaceStop, ArchiveScriptsRunAsOneChainOnceNothingRuns) {
  set_script(0, "archive_script", "echo alpha >> archived.txt");
  set_script(1, "archive_script", "echo beta >> archived.txt");
  ASSERT_TRUE(utils::block_on(host_->archive_workspace(workspace_id_)));
  EXPECT_TRUE(workspace().archived);
  const auto runs = processes();
  // One run for each of the two repositories given a script above.
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_EQ(run.run_reason, ExecutionProcessRunReason::archivescript);
    EXPECT_EQ(run.status, ExecutionProcessStatus::completed);
  }
  // Both ran in the workspace's one session, made for them.
  EXPECT_EQ(runs[0].session_id, runs[1].session_id);
  EXPECT_EQ(db::models::Session::find_by_workspace_id(pool(), workspace_id_)->size(), 1u);
  // The scripts append, so a file with exactly one line shows that its script ran once and in its
  // own repository's directory.
  for (const char* name : {"alpha", "beta"}) {
    std::ifstream in(workspace_dir() / name / "archived.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, std::string(name) + "\n");
  }

  // A random id belongs to no workspace, and the call reports that as an error value.
  auto missing = utils::block_on(host_->try_run_archive_script(utils::Uuid::new_v4()));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Workspace not found");
}

}  // namespace
}  // namespace zq::services::container::attempt_test
