// Runs of the scheduler: what each run starts, holds back, advances and
// reports.
#include "services/attempts/task_scheduler/scheduler_test_fixture.h"

#include "tests/support/log_capture.h"

namespace zq::services::task_scheduler::testing {
namespace {

using std::chrono::seconds;

// Must match the format string in handle() key for key, as the tests compare the whole text; a key
// added there has to be added here as well.
std::string result_text(unsigned triggered, unsigned advanced, unsigned errors, unsigned running, unsigned reserved,
                        unsigned max) {
  return fmt::format(
      R"({{"triggered":{},"manual_recurrences_advanced":{},"errors":{},"running":{},"reserved_upcoming":{},"max_workstations":{}}})",
      triggered, advanced, errors, running, reserved, max);
}

// With nothing to do, error_message is unset rather than an empty string, and the "found" lines
// are missing because they are logged for nonempty lists only.
TEST_F(SchedulerTest, AnEmptyRunReportsZerosAndLogsNothingFound) {
  test::LogCapture log;
  const auto result = run(4);
  EXPECT_EQ(result.status, cron::CronRunStatus::ok);
  EXPECT_EQ(result.result_json, result_text(0, 0, 0, 0, 0, 4));
  EXPECT_EQ(result.error_message, std::nullopt);
  EXPECT_EQ(log.count("task_scheduler: found"), 0);
  EXPECT_EQ(handler(4).description(), "Task scheduler: auto-starts timed and immediate tasks with workstation control");
}

// Ten starts against a limit of 2: `started` is already past the limit when the capacity is worked
// out, so `free` is 0 and the immediate task has to wait for a later run.
TEST_F(SchedulerTest, EveryDueTimedTaskStartsWhateverTheLimitAndImmediateOnesWait) {
  std::vector<utils::Uuid> due;
  // Planned from 60 down to 51 seconds before now, so all ten are past due.
  for (int i = 0; i < 10; ++i) due.push_back(scheduled({.planned = now_ - seconds(60 - i), .general = true}));
  const auto immediate = scheduled({.general = true});
  test::LogCapture log;
  const auto result = run(2);
  EXPECT_EQ(result.result_json, result_text(10, 0, 0, 0, 0, 2));
  EXPECT_EQ(log.count("task_scheduler: found 10 due timed tasks"), 1);
  for (const auto& id : due) {
    EXPECT_EQ(task(id).schedule_status, "completed");
    EXPECT_EQ(workspaces(id).size(), 1u);
  }
  EXPECT_EQ(task(immediate).schedule_status, "pending");
  EXPECT_EQ(log.count("immediate tasks"), 0) << "the immediate query is not run";
}

// A run that comes after the deployment began to end claims nothing: its
// tasks stay pending for the next start rather than "triggered" for good.
TEST_F(SchedulerTest, ARunAfterTheBackgroundGroupStoppedLeavesItsTasksPending) {
  const auto due = scheduled({.planned = now_ - seconds(5), .general = true});
  background_->stop();
  run(2);
  EXPECT_EQ(task(due).schedule_status, "pending");
  EXPECT_TRUE(workspaces(due).empty());
}

// Timed tasks of the next five minutes hold workstations back from immediate
// ones, but never the last slot that only they occupy.
TEST_F(SchedulerTest, UpcomingTimedTasksReserveWorkstationsButNotTheLastOne) {
  // Both cases have no free slot by the plain sum (3 + 1 and 4 + 1 against a limit of 4). They
  // differ in whether a slot is still untaken once the reservation is left out, which is what
  // decides.
  const struct {
    int running;
    bool one_started;
  } cases[] = {{3, true}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running);
    // Processes and tasks left from the previous case would be counted again in this one.
    ASSERT_TRUE(db::execute(pool(), "DELETE FROM execution_processes"));
    ASSERT_TRUE(db::execute(pool(), "DELETE FROM tasks"));
    for (int i = 0; i < c.running; ++i) add_running_process();
    const auto upcoming = scheduled({.planned = now_ + seconds(120), .general = true});
    std::vector<utils::Uuid> immediate;
    // created_at runs against the insertion order: i = 0 gets second 05 and i = 4 gets second 01.
    // The task expected to start is thus the oldest, index 4; picking by insertion order would
    // start index 0 and fail the check below.
    for (int i = 0; i < 5; ++i)
      immediate.push_back(scheduled({.general = true, .created_at = fmt::format("2026-01-01 00:00:0{}.000", 5 - i)}));
    test::LogCapture log;
    const auto result = run(4);
    EXPECT_EQ(result.result_json, result_text(c.one_started ? 1 : 0, 0, 0, c.running, 1, 4));
    EXPECT_EQ(task(upcoming).schedule_status, "pending");
    for (std::size_t i = 0; i < immediate.size(); ++i)
      EXPECT_EQ(task(immediate[i]).schedule_status, c.one_started && i == 4 ? "completed" : "pending") << i;
    EXPECT_EQ(log.count("task_scheduler: found 1 immediate tasks, 1 free workstations (running=3, reserved=1, max=4)"),
              c.one_started ? 1 : 0);
    EXPECT_EQ(log.count("immediate tasks"), c.one_started ? 1 : 0);
  }
}

// A single run over tasks on and next to each edge. `now` itself belongs to what is due, the
// window includes its end at 300 seconds but not 301, and tasks marked "failed" or "idle" neither
// start nor reserve anything, wherever their planned time lies.
TEST_F(SchedulerTest, WhatIsDueAndWhatIsReservedAtTheWindowsEdges) {
  const struct {
    const char* name;
    ScheduledTask task;
    const char* after;  // schedule_status after the run
  } cases[] = {
      {"planned at now: due", {.planned = now_, .general = true}, "completed"},
      {"planned at now + 300 s: reserved", {.planned = now_ + seconds(300), .general = true}, "pending"},
      {"planned after the window", {.planned = now_ + seconds(301), .general = true}, "pending"},
      {"failed, past", {.planned = now_ - seconds(60), .schedule_status = "failed", .general = true}, "failed"},
      {"idle, past", {.planned = now_ - seconds(60), .schedule_status = "idle", .general = true}, "idle"},
      {"failed, in the window", {.planned = now_ + seconds(60), .schedule_status = "failed", .general = true}, "failed"},
      {"idle, in the window", {.planned = now_ + seconds(60), .schedule_status = "idle", .general = true}, "idle"},
  };
  std::vector<utils::Uuid> ids;
  for (const auto& c : cases) ids.push_back(scheduled(c.task, c.name));
  const auto result = run(4);
  // The one start is the task planned at now, the one reservation that at now + 300 s. Counting
  // any of the other five would raise one of these numbers.
  EXPECT_EQ(result.result_json, result_text(1, 0, 0, 0, 1, 4));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(task(ids[i]).schedule_status, cases[i].after) << cases[i].name;
    // A workspace for a task that was not started would show that it had been prepared although
    // its status looks untouched.
    EXPECT_EQ(workspaces(ids[i]).size(), std::string(cases[i].after) == "completed" ? 1u : 0u) << cases[i].name;
  }
}

// `now_` is 100 seconds before the end of the range, less than the 300-second window, so the count
// of upcoming tasks is skipped. The immediate task would start even with one reservation, by the
// rule of the last slot; it is the reserved value of 0 in the result that proves the skip.
TEST_F(SchedulerTest, AtTheEndOfTheTimeRangeNothingCountsAsReserved) {
  now_ = std::chrono::floor<seconds>(utils::Timestamp::max()) - seconds(100);
  scheduled({.planned = now_ + seconds(60), .general = true});
  const auto immediate = scheduled({.general = true});
  const auto result = run(1);
  EXPECT_EQ(result.result_json, result_text(1, 0, 0, 0, 0, 1));
  EXPECT_EQ(task(immediate).schedule_status, "completed");
}

TEST_F(SchedulerTest, DueManualRecurringTasksAdvanceUnlessAnotherWriterWasFirst) {
  // Planned a minute before the second task so that it is advanced first; the trigger below hangs
  // on that order.
  const auto first = scheduled({.planned = now_ - seconds(120), .schedule_status = "idle", .profile = std::nullopt,
                                .recurrence_rule = R"({"type":"daily"})"});
  const auto second = scheduled({.planned = now_ - seconds(60), .schedule_status = "idle", .profile = std::nullopt,
                                 .recurrence_rule = R"({"type":"daily"})"});
  // Another writer moves the second task on while the first is being advanced.
  const auto blob = [](const utils::Uuid& id) {
    // SQLite writes a blob literal as hex digits between x' and ', so the dashes of the UUID text
    // have to go.
    auto hex = id.to_string();
    std::erase(hex, '-');
    return "x'" + hex + "'";
  };
  ASSERT_TRUE(db::execute(pool(), "CREATE TRIGGER scheduler_test_other_writer AFTER UPDATE OF status ON tasks WHEN NEW.id = " +
                                      blob(first) + " BEGIN UPDATE tasks SET status = 'inreview' WHERE id = " +
                                      blob(second) + "; END"));
  test::LogCapture log;
  const auto result = run(4);
  // Losing a claim to another writer is a normal outcome: the status stays ok and the error count
  // 0.
  EXPECT_EQ(result.status, cron::CronRunStatus::ok);
  EXPECT_EQ(result.result_json, result_text(0, 1, 0, 0, 0, 4));
  EXPECT_EQ(log.count("task_scheduler: found 2 no-executor recurring tasks to advance"), 1);
  EXPECT_EQ(log.count("task_scheduler: advanced no-executor recurring task " + first.to_string() + " to InProgress"), 1);
  EXPECT_EQ(log.count("task_scheduler: task " + second.to_string() + " already claimed by another path, skipping"), 1);
  EXPECT_EQ(task(first).status, db::models::TaskStatus::inprogress);
  // The other writer's status stands; the lost claim did not overwrite it with "inprogress".
  EXPECT_EQ(task(second).status, db::models::TaskStatus::inreview);
  EXPECT_EQ(*Task::count_by_recurrence_source(pool(), first.to_string()), 1) << "the next occurrence";
  EXPECT_EQ(*Task::count_by_recurrence_source(pool(), second.to_string()), 0);
}

// The broken task is planned earlier than the fine one, so the later start shows that the loop
// carries on after a failure. A failed start adds to `errors` and not to `triggered`, hence 1 and
// 1.
TEST_F(SchedulerTest, AStartThatFailsIsReportedAndMarkedAsASchedulingError) {
  const auto broken = scheduled({.planned = now_ - seconds(10), .profile = "{not json"});
  const auto fine = scheduled({.planned = now_ - seconds(5), .general = true});
  test::LogCapture log;
  const auto result = run(4);
  EXPECT_EQ(result.status, cron::CronRunStatus::error);
  EXPECT_EQ(result.result_json, result_text(1, 0, 1, 0, 0, 4));
  ASSERT_TRUE(result.error_message);
  EXPECT_TRUE(result.error_message->starts_with("Failed to parse executor profile for task " + broken.to_string() + ": "))
      << *result.error_message;
  EXPECT_EQ(log.count("task_scheduler: " + *result.error_message), 1);
  EXPECT_EQ(task(broken).schedule_status, "failed");
  // The fixed text from start_counted(); the detailed reason is looked for in the log and in the
  // run's error_message instead.
  EXPECT_EQ(task(broken).schedule_error, "Scheduling error");
  EXPECT_EQ(task(fine).schedule_status, "completed");
}

// Both texts are valid JSON of a shape the readers refuse: a number as the profile, an object as
// the repositories. With no task started, the run still reports its counts.
TEST_F(SchedulerTest, ErrorsOfSeveralStartsAreJoinedInTheOrderTheyArose) {
  const auto a = scheduled({.planned = now_ - seconds(10), .profile = "42"});
  const auto b = scheduled({.planned = now_ - seconds(5), .repos = "{}"});
  const auto result = run(4);
  EXPECT_EQ(result.result_json, result_text(0, 0, 2, 0, 0, 4));
  ASSERT_TRUE(result.error_message);
  const auto& text = *result.error_message;
  // The text searched for begins with the "; " of the join, so finding it proves both the
  // separator and that the second task's error follows the first's.
  const auto split = text.find("; Failed to parse repos for task " + b.to_string() + ": ");
  EXPECT_TRUE(text.starts_with("Failed to parse executor profile for task " + a.to_string() + ": ")) << text;
  EXPECT_NE(split, std::string::npos) << text;
}

// Renaming the table makes two queries fail in turn. The advance's failure is logged and the run
// goes on; the failure of the due query then ends it.
TEST_F(SchedulerTest, AFailedDueQueryEndsTheRunWithItsErrorAlone) {
  ASSERT_TRUE(db::execute(pool(), "ALTER TABLE tasks RENAME TO scheduler_test_tasks"));
  test::LogCapture log;
  const auto result = run(4);
  EXPECT_EQ(result.status, cron::CronRunStatus::error);
  // No counts at all, unlike a run whose starts failed, which gives them beside its error.
  EXPECT_EQ(result.result_json, std::nullopt);
  ASSERT_TRUE(result.error_message);
  EXPECT_TRUE(result.error_message->starts_with("DB query failed: ")) << *result.error_message;
  EXPECT_EQ(result.error_message->find(';'), std::string::npos) << "the advance's error is dropped";
  EXPECT_EQ(log.count("task_scheduler: failed to query no-executor recurring tasks: "), 1);
  EXPECT_EQ(log.count("task_scheduler: failed to query due tasks: "), 1);
}

}  // namespace
}  // namespace zq::services::task_scheduler::testing
