/*
 * Checks the closing step at two levels. The first test seeds a migrated database with interrupted
 * and ended records side by side, puts a real process behind one assistant execution, calls
 * close_interrupted_work directly and compares each record with what it should have become. The
 * second leaves a cron run open in one deployment and starts another on the same environment,
 * which shows that start-up itself makes the call. The ended records matter as much as the open
 * ones: they show that finished work keeps its status.
 */
#include "local_deployment/interrupted_work.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "db/models/ai_assistant.h"
#include "db/models/ai_assistant_execution.h"
#include "db/models/cron_job.h"
#include "db/models/cron_run_log.h"
#include "db/models/scan_session.h"
#include "db/models/task.h"
#include "tests/support/migrated_db.h"
#include "tests/support/test_deployment.h"
#include "utils/process/process.h"
#include "utils/process/process_identity.h"

namespace zq::local_deployment {
namespace {

using namespace std::chrono_literals;
using db::models::AiAssistantExecution;

class InterruptedWorkTest : public test::MigratedDbTest {
 protected:
  std::string text(const std::string& sql, const std::string& id) {
    return db::fetch_one<std::string>(pool(), sql, id).value();
  }
};

// What a process killed mid-work left "running" is closed with the reason
// (and a scheduled task never started is put back); what had ended is not
// touched. The assistant's agent, still alive in its group, is ended.
TEST_F(InterruptedWorkTest, WorkLeftRunningIsClosedAndTheAgentLeftAliveIsEnded) {
  db::models::CreateCronJob c;
  c.name = "j";
  c.schedule_kind = "every";
  c.schedule_value = "60";
  c.handler_kind = "h";
  const auto job = db::models::CronJob::create(pool(), c).value();
  // Both runs have the same job and start time, so the checks below tell them apart by id.
  const auto left_run = db::models::CronRunLog::create_running(pool(), job.id, "2020-01-01T00:00:00Z").value();
  const auto done_run = db::models::CronRunLog::create_running(pool(), job.id, "2020-01-01T00:00:00Z").value();
  ASSERT_TRUE(db::models::CronRunLog::finish(pool(), done_run.id, "ok", "2020-01-01T00:00:01Z", std::nullopt,
                                             std::nullopt));

  std::vector<std::string> scans;
  // The order counts: the checks go by index, with 0 and 1 (running, paused) expected to fail and
  // 2 (completed) to stay. A paused scan counts as unfinished.
  for (const char* status : {"running", "paused", "completed"}) {
    auto s = db::models::ScanSession::create(pool(), {std::nullopt, "/repo", "{}"}).value();
    ASSERT_TRUE(db::models::ScanSession::update_status(pool(), s.id, status));
    scans.push_back(s.id);
  }

  const auto assistant = db::models::AiAssistant::create(pool(), {.name = "a"}).value();
  const auto running = AiAssistantExecution::create(pool(), {.assistant_id = assistant.id, .trigger_type = "manual"});
  const auto ended = AiAssistantExecution::create(pool(), {.assistant_id = assistant.id, .trigger_type = "manual"});
  ASSERT_TRUE(running && ended);
  ASSERT_TRUE(AiAssistantExecution::finish(pool(), ended->id, "completed", std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt));
  utils::SpawnOptions sleeper;
  // Sleeps far longer than the test waits, so an exit seen below comes from the kill and not from
  // the command ending by itself.
  sleeper.argv = {"sleep", "600"};
  sleeper.stdout_mode = sleeper.stderr_mode = utils::StdioMode::null;
  auto agent = utils::spawn(sleeper);
  ASSERT_TRUE(agent);
  const auto identity = utils::identify_group(*agent->process_group());
  ASSERT_TRUE(identity);
  // The group is recorded for the running execution only; the ended one has none.
  ASSERT_TRUE(AiAssistantExecution::record_group(pool(), running->id, *identity));

  const auto project = add_project();
  const auto never_started = add_task(project, "never started");
  const auto half_started = add_task(project, "half started");
  const auto waiting = add_task(project, "waiting");
  // The workspace is the one difference between the two triggered tasks: with it the start counts
  // as half done and fails, without it the task goes back to pending.
  add_workspace(half_started);
  for (const auto& [task, status] : {std::pair{never_started, "triggered"}, std::pair{half_started, "triggered"},
                                     std::pair{waiting, "pending"}})
    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET schedule_status = ? WHERE id = ?", status, task));

  close_interrupted_work(pool());

  // The agent is gone (a real group, SIGKILLed): reap it without waiting for ever.
  std::optional<utils::ExitStatus> exited;
  // Up to 1000 tries 10 ms apart, about ten seconds. The agent is a child of this process, so it
  // has to be reaped here to learn how it ended.
  for (int i = 0; i < 1000 && !exited; ++i) {
    exited = agent->try_wait();
    if (!exited) std::this_thread::sleep_for(10ms);
  }
  // Kills the sleeper before failing, so that it does not outlive the test.
  if (!exited) {
    (void)utils::kill_process_group(*agent);
    FAIL() << "the agent left running was not ended";
  }
  // The signal tells a forced end from a normal exit.
  EXPECT_EQ(exited->signal, SIGKILL);

  const auto runs = db::models::CronRunLog::find_by_job_id(pool(), job.id, 10).value();
  // Makes sure that both runs are there, as the loop would pass on an empty list.
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& r : runs) {
    if (r.id == done_run.id) {
      EXPECT_EQ(r.status, "ok");
      continue;
    }
    EXPECT_EQ(r.status, "error");
    EXPECT_EQ(r.error_message, kInterruptedMessage);
    // Closing also stamps an end time, which the run did not have while open.
    EXPECT_TRUE(r.finished_at);
  }
  for (std::size_t i = 0; i < scans.size(); ++i) {
    const auto s = db::models::ScanSession::find_by_id(pool(), scans[i]).value().value();
    EXPECT_EQ(s.status, i < 2 ? "failed" : "completed") << i;
    // The reason must appear in the errors of the first two scans and be absent from the completed
    // one.
    EXPECT_EQ(s.errors.find("Interrupted") != std::string::npos, i < 2) << s.errors;
  }
  const auto executions = AiAssistantExecution::find_by_assistant(pool(), assistant.id, 10).value();
  for (const auto& e : executions) {
    EXPECT_EQ(e.status, e.id == running->id ? "failed" : "completed");
    // The execution that had ended must still have no error message.
    EXPECT_EQ(e.error_message, e.id == running->id ? std::optional<std::string>(kInterruptedMessage) : std::nullopt);
  }
  EXPECT_TRUE(AiAssistantExecution::find_unfinished(pool()).value().empty());
  // The group's record goes once its execution is closed, so a later start has no stale group to
  // act on.
  EXPECT_EQ(*db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM ai_assistant_execution_groups"), 0);

  // Unwraps twice, first the query's result and then the optional row; a missing task throws and
  // fails the test.
  const auto task = [&](const utils::Uuid& id) { return db::models::Task::find_by_id(pool(), id).value().value(); };
  EXPECT_EQ(task(never_started).schedule_status, "pending");
  EXPECT_EQ(task(half_started).schedule_status, "failed");
  EXPECT_EQ(task(half_started).schedule_error, kInterruptedMessage);
  EXPECT_EQ(task(waiting).schedule_status, "pending");
}

// The deployment closes them as it starts, before its loops run.
TEST(InterruptedWorkAtStart, ADeploymentStartClosesTheRunsItsPredecessorLeftOpen) {
  test::TestDeployment env;
  std::string left;
  {
    // The inner scope lets go of the first deployment before the environment is ended; only the
    // run's id is kept.
    auto first = env.start();
    ASSERT_TRUE(first);
    // The row is written directly, without running the job, so nothing in the first deployment
    // will finish it.
    left = db::models::CronRunLog::create_running(first->db().pool(), "usage-probe-default", "2020-01-01T00:00:00Z")
               .value()
               .id;
  }
  env.end();
  // Starts on the same environment, so the second deployment finds the row the first one left.
  auto second = env.start();
  ASSERT_TRUE(second);
  const auto runs = db::models::CronRunLog::find_by_job_id(second->db().pool(), "usage-probe-default", 10).value();
  // One run only: the start closed the old row and had added no new run of this job.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].id, left);
  EXPECT_EQ(runs[0].status, "error");
  EXPECT_EQ(runs[0].error_message, kInterruptedMessage);
}

}  // namespace
}  // namespace zq::local_deployment
