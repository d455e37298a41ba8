#include "db/models/execution_process_logs.h"
#include "local_deployment/run_test_fixture.h"
#include "tests/support/log_capture.h"

namespace zq::local_deployment {
namespace {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using test_support::RunFixture;
using Report = executors::ExecutorExitResult;

class ExitMonitor : public RunFixture {
 protected:
  // Adopts `sh -c script` as the run of `p`, with an exit signal whose sender the test keeps.
  utils::OneShotSender<Report> adopt(const ExecutionProcess& p, const std::string& script, pid_t* group = nullptr) {
    auto child = utils::spawn(utils::SpawnOptions{.argv = {"/bin/sh", "-c", script}});
    EXPECT_TRUE(child);
    if (group) *group = *child->process_group();
    auto [sender, receiver] = utils::make_oneshot<Report>();
    utils::block_on(runs_->adopt_child(p.id, executors::SpawnedChild{std::move(*child), std::move(receiver), std::nullopt}));
    return std::move(sender);
  }
};

TEST_F(ExitMonitor, TheRunsEndIsRecordedFromTheExitOrTheExecutorsReport) {
  enum class Then { nothing, success, failure, close };
  struct Case {
    const char* name;
    std::string script;
    Then then;
    ExecutionProcessStatus status;
    std::optional<std::int64_t> exit_code;
  };
  const std::string alive = "echo up; exec sleep 300";
  for (const auto& c : std::vector<Case>{
           {"exit 0", "exit 0", Then::nothing, ExecutionProcessStatus::completed, 0},
           {"exit 3", "exit 3", Then::nothing, ExecutionProcessStatus::failed, 3},
           {"killed by SIGKILL", "kill -9 $$", Then::nothing, ExecutionProcessStatus::failed, -1},
           {"success while alive", alive, Then::success, ExecutionProcessStatus::completed, 0},
           {"failure while alive", alive, Then::failure, ExecutionProcessStatus::failed, 1},
           {"channel closed without a report", alive, Then::close, ExecutionProcessStatus::failed, 1},
       }) {
    SCOPED_TRACE(c.name);
    const auto ws = workspace();
    const auto p = process(ws);
    pid_t group = 0;
    auto sender = adopt(p, c.script, &group);
    const auto store = runs_->msg_stores()->get(p.id);
    ASSERT_TRUE(store);
    if (c.then != Then::nothing) {
      ASSERT_TRUE(eventually([&] { return stdout_of(*store) == "up\n"; }));
      if (c.then == Then::success) sender.send(Report::Success);
      if (c.then == Then::failure) sender.send(Report::Failure);
      if (c.then == Then::close) { auto dropped = std::move(sender); }
    }
    wait_for_end(p.id);
    const auto ended = row(p.id);
    EXPECT_EQ(ended.status, c.status);
    EXPECT_EQ(ended.exit_code, c.exit_code);
    EXPECT_EQ(ended.error_type, std::nullopt);
    EXPECT_FALSE(utils::process_group_alive(group)) << "the group is gone";

    // The run-time state is released.
    EXPECT_TRUE(store->get_history().back().is<utils::LogMsg::Finished>());
    EXPECT_EQ(runs_->msg_stores()->get(p.id), nullptr);
    EXPECT_EQ(utils::block_on(runs_->child_store().get(p.id)), nullptr);
  }
}

TEST_F(ExitMonitor, AFailureIsClassifiedFromTheStoredLogs) {
  const auto ws = workspace();
  const auto p = process(ws);
  ASSERT_TRUE(db::models::ExecutionProcessLogs::append_log_line(
      pool(), p.id, R"({"Stderr":"Error: prompt is too long"})" "\n"));
  auto gate = std::make_shared<utils::Latch>();
  utils::block_on(runs_->store_db_stream_handle(
      p.id, utils::TaskHandle::spawn(test::test_runtime().executor(),
                                     [](std::shared_ptr<utils::Latch> g) -> awaitable<void> { co_await g->wait(); }(gate),
                                     "log persistence")));
  auto sender = adopt(p, "exit 2");
  wait_for_end(p.id);
  const auto ended = row(p.id);
  EXPECT_EQ(ended.status, ExecutionProcessStatus::failed);
  EXPECT_EQ(ended.exit_code, 2);
  EXPECT_EQ(ended.error_type, "contextOverflow");
  EXPECT_FALSE(runs_->db_stream_handles().get(p.id)) << "the log task's handle is released after its 5 s";
  gate->open();
}

TEST_F(ExitMonitor, OutputWrittenAfterTheExitStillComesBeforeTheEnd) {
  const auto ws = workspace();
  const auto p = process(ws);
  // The shell's exit is seen while a process it left behind still holds its output.
  auto sender = adopt(p, "(sleep 0.5; echo late) & echo early");
  const auto store = runs_->msg_stores()->get(p.id);
  ASSERT_TRUE(store);
  wait_for_end(p.id);
  EXPECT_EQ(stdout_of(*store), "early\nlate\n");
  EXPECT_TRUE(store->get_history().back().is<utils::LogMsg::Finished>());
  EXPECT_EQ(row(p.id).status, ExecutionProcessStatus::completed);
}

TEST_F(ExitMonitor, WithoutItsRowsTheRunStillEndsAndReleasesItsState) {
  ExecutionProcess ghost{};
  ghost.id = utils::Uuid::new_v4();
  auto sender = adopt(ghost, "echo bye");
  const auto store = runs_->msg_stores()->get(ghost.id);
  wait_for_end(ghost.id);
  const auto history = store->get_history();
  ASSERT_FALSE(history.empty());
  EXPECT_TRUE(history.back().is<utils::LogMsg::Finished>());
  EXPECT_EQ(stdout_of(*store), "bye\n");
  EXPECT_EQ(utils::block_on(runs_->child_store().get(ghost.id)), nullptr);
}

TEST_F(ExitMonitor, AWatcherWhoseChildWasTakenAwayReportsItMissing) {
  const auto id = utils::Uuid::new_v4();
  auto receiver = runs_->spawn_os_exit_watcher(id);
  const auto report = utils::block_on(receiver.receive());
  ASSERT_TRUE(report);
  ASSERT_FALSE(*report);
  EXPECT_EQ(report->error().message, "Child handle missing for " + id.to_string());
}

}  // namespace
}  // namespace zq::local_deployment
