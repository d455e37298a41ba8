/*
 * Decides in one run which tasks to start and starts them. handle() advances recurring tasks that
 * have no executor, starts the due timed tasks, then works out from the running processes and the
 * timed tasks soon due how many immediate tasks still fit. Both kinds of start go through
 * start_counted(), which adds to the run's shared `triggered` count and `errors` list. The order
 * matters: the capacity sum needs the timed starts already counted in `triggered`. A failed start
 * does not stop the run, but it turns the final status into an error.
 */
#include "services/attempts/task_scheduler/task_scheduler.h"

#include "db/models/execution_process.h"
#include "services/attempts/container/container_service.h"
#include "utils/async/runtime.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace zq::services::task_scheduler {

using db::models::ExecutionProcess;
using db::models::Task;
using db::models::TaskStatus;

namespace {

// Timed tasks planned this far ahead hold back a workstation.
constexpr std::chrono::seconds kSchedulerReservationWindow{300};

}  // namespace

TaskSchedulerHandler::TaskSchedulerHandler(std::shared_ptr<container::ContainerService> containers,
                                           std::uint32_t max_workstations,
                                           std::shared_ptr<utils::TaskGroup> background, utils::Executor runtime,
                                           recurrence::Clock clock)
    : containers_(std::move(containers)),
      max_workstations_(max_workstations),
      background_(std::move(background)),
      runtime_(std::move(runtime)),
      clock_(std::move(clock)) {}

// Claims each task by a conditional update that tells how many rows it changed, and asks for the
// next occurrence only when it changed one, so overlapping runs do not both create it. A failed
// claim is recorded and the loop goes on; a failed query ends the step with that one error and
// nothing advanced.
awaitable<AdvanceOutcome> TaskSchedulerHandler::advance_no_executor_recurrences(utils::Timestamp now) const {
  const db::Pool& pool = containers_->db().pool();
  AdvanceOutcome out;
  auto finding = utils::run_blocking([&] { return Task::find_due_recurring_no_executor(pool, now); });
  auto due = co_await std::move(finding);
  if (!due) {
    spdlog::error("task_scheduler: failed to query no-executor recurring tasks: {}", due.error().to_string());
    out.errors.push_back("DB query failed: " + due.error().to_string());
    co_return out;
  }
  if (!due->empty()) spdlog::info("task_scheduler: found {} no-executor recurring tasks to advance", due->size());
  for (const auto& task : *due) {
    auto claiming = utils::run_blocking([&] { return Task::mark_in_progress_if_todo(pool, task.id); });
    auto claimed = co_await std::move(claiming);
    if (!claimed) {
      auto error = fmt::format("Failed to claim task {} for advance: {}", task.id.to_string(), claimed.error().to_string());
      spdlog::warn("task_scheduler: {}", error);
      out.errors.push_back(std::move(error));
      continue;
    }
    if (*claimed == 0) {
      spdlog::info("task_scheduler: task {} already claimed by another path, skipping", task.id.to_string());
      continue;
    }
    // Both statuses are passed explicitly, as `task` was read before the claim and does not
    // reflect it.
    auto recurring = containers_->hooks().recurrence->maybe_create_next_occurrence(pool, task, TaskStatus::todo,
                                                                                    TaskStatus::inprogress);
    co_await std::move(recurring);
    ++out.advanced;
    spdlog::info("task_scheduler: advanced no-executor recurring task {} to InProgress", task.id.to_string());
  }
  co_return out;
}

awaitable<void> TaskSchedulerHandler::start_counted(Task task, std::uint32_t& triggered,
                                                    std::vector<std::string>& errors) const {
  // A copy is passed rather than a move, because task.id is needed below to mark a failure.
  auto starting = process_task(task);
  auto error = co_await std::move(starting);
  if (!error) {
    ++triggered;  // also a task another run had claimed
    co_return;
  }
  spdlog::warn("task_scheduler: {}", *error);
  errors.push_back(std::move(*error));
  const db::Pool& pool = containers_->db().pool();
  // The task gets this short fixed text; the full error goes to the log and through `errors` into
  // the run's error_message.
  auto marking = utils::run_blocking(
      [&] { return Task::record_schedule_outcome(pool, task.id, "failed", std::string("Scheduling error")); });
  co_await std::move(marking);  // a failure here leaves the task as it was
}

awaitable<cron::CronRunResult> TaskSchedulerHandler::handle(db::models::CronJob) {
  // Read once, so that every step judges by the same instant. With a second reading, a task
  // planned between the two could count as neither due nor upcoming.
  const utils::Timestamp now = clock_();
  const db::Pool& pool = containers_->db().pool();

  auto advancing = advance_no_executor_recurrences(now);
  AdvanceOutcome advance = co_await std::move(advancing);
  std::vector<std::string> errors = std::move(advance.errors);

  auto finding = utils::run_blocking([&] { return Task::find_due_scheduled(pool, now); });
  auto due = co_await std::move(finding);
  if (!due) {
    spdlog::error("task_scheduler: failed to query due tasks: {}", due.error().to_string());
    // Ends the run without a result_json and without trying immediate tasks. Errors collected by
    // the advance are not part of this text.
    co_return cron::CronRunResult{cron::CronRunStatus::error, std::nullopt, "DB query failed: " + due.error().to_string()};
  }
  if (!due->empty()) spdlog::info("task_scheduler: found {} due timed tasks", due->size());
  std::uint32_t triggered = 0;
  for (auto& task : *due) {  // never held back: timed tasks start whatever the capacity
    auto starting = start_counted(std::move(task), triggered, errors);
    co_await std::move(starting);
  }

  auto listing = utils::run_blocking([&] { return ExecutionProcess::find_running(pool, now); });
  auto processes = co_await std::move(listing);
  std::uint32_t running = 0;
  // When the count fails, `running` stays 0 and the run goes on; the failure is logged but does
  // not enter `errors`, so the status is unaffected.
  if (processes) running = static_cast<std::uint32_t>(processes->size());
  else spdlog::warn("task_scheduler: failed to count running processes: {}", processes.error().to_string());

  // At the end of the time range the window is empty: nothing is reserved.
  std::uint32_t reserved = 0;
  // Compared by subtracting from max(), since now + window would overflow when `now` lies within
  // 300 seconds of the end.
  if (now <= utils::Timestamp::max() - kSchedulerReservationWindow) {
    auto counting = utils::run_blocking(
        [&] { return Task::count_upcoming_scheduled(pool, now, now + kSchedulerReservationWindow); });
    auto upcoming = co_await std::move(counting);
    if (upcoming) reserved = static_cast<std::uint32_t>(*upcoming);
    else spdlog::warn("task_scheduler: failed to count upcoming scheduled tasks: {}", upcoming.error().to_string());
  }

  // Upcoming timed tasks hold capacity back from immediate ones, but never
  // the last slot that only they would occupy.
  const std::uint64_t started = std::uint64_t{triggered} + running;
  // Kept in 64 bits so that three 32-bit counts cannot wrap; the comparison on the next line keeps
  // the unsigned subtraction from going below zero.
  const std::uint64_t used = started + reserved;
  std::uint64_t free = max_workstations_ > used ? max_workstations_ - used : 0;
  // With a limit of 4, 3 started and 1 reserved give used = 4 and free = 0, yet only 3 slots are
  // really taken, so one immediate task may go. With 4 started, free stays 0.
  if (free == 0 && reserved != 0 && started < max_workstations_) free = 1;
  if (free > 0) {
    // `free` is the query's row limit, which is what keeps the loop below within the capacity.
    auto querying = utils::run_blocking([&] { return Task::find_pending_immediate(pool, static_cast<std::int64_t>(free)); });
    auto immediate = co_await std::move(querying);
    if (!immediate) {
      spdlog::warn("task_scheduler: failed to query immediate tasks: {}", immediate.error().to_string());
      // Puts an empty list in place of the error so that the lines below can read it; the run then
      // reports no immediate starts.
      immediate.emplace();
    }
    if (!immediate->empty())
      spdlog::info("task_scheduler: found {} immediate tasks, {} free workstations (running={}, reserved={}, max={})",
                   immediate->size(), free, running, reserved, max_workstations_);
    for (auto& task : *immediate) {
      auto starting = start_counted(std::move(task), triggered, errors);
      co_await std::move(starting);
    }
  }

  cron::CronRunResult result;
  // Written for runs with errors too. `triggered` now includes the immediate starts, while
  // `running` and `reserved` are the figures taken before them.
  result.result_json = fmt::format(
      R"({{"triggered":{},"manual_recurrences_advanced":{},"errors":{},"running":{},"reserved_upcoming":{},"max_workstations":{}}})",
      triggered, advance.advanced, errors.size(), running, reserved, max_workstations_);
  if (!errors.empty()) {
    result.status = cron::CronRunStatus::error;
    result.error_message = fmt::format("{}", fmt::join(errors, "; "));
  }
  co_return result;
}

}  // namespace zq::services::task_scheduler
