// TaskSchedulerHandler: the cron handler "task_scheduler", which makes tasks
// start by themselves. A run advances due recurring tasks without an agent,
// starts every due timed task, then as many immediate tasks as workstations
// are free; each start claims its task by a compare-and-set, prepares its
// workspace through the task starter and launches the agent as a task of the
// deployment's background group. Called by the cron loop and the run route,
// possibly at once: the database's conditional updates keep two runs from
// starting one task. Holds no state between runs; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/models/task.h"
#include "services/planning/cron/cron_job_handler.h"
#include "services/planning/recurrence/recurrence.h"
#include "utils/async/task_group.h"

namespace zq::services::container {
class ContainerService;
}

namespace zq::services::task_scheduler {

using boost::asio::awaitable;

inline constexpr std::string_view kTaskSchedulerDescription =
    "Task scheduler: auto-starts timed and immediate tasks with workstation control";

// What step 2 of a run did: tasks advanced, and the errors on the way.
struct AdvanceOutcome {
  std::uint32_t advanced = 0;
  std::vector<std::string> errors;
};

class TaskSchedulerHandler final : public cron::CronJobHandler {
 public:
  // The agents' launches run as tasks of `background` on `runtime` (the
  // deployment's, as attempts started over the API do), never on the strand
  // the cron loop calls from: an agent's log work would hold up every job.
  // `clock` gives each run's "now".
  TaskSchedulerHandler(std::shared_ptr<container::ContainerService> containers, std::uint32_t max_workstations,
                       std::shared_ptr<utils::TaskGroup> background, utils::Executor runtime,
                       recurrence::Clock clock = utils::now_utc);

  // One run; the job is not read. Always completes with a result.
  awaitable<cron::CronRunResult> handle(db::models::CronJob job) override;
  std::string_view description() const override { return kTaskSchedulerDescription; }

  // Moves each due recurring task without a profile from "todo" to
  // "inprogress" and triggers its next occurrence.
  awaitable<AdvanceOutcome> advance_no_executor_recurrences(utils::Timestamp now) const;
  // Starts one scheduled task: nothing when it started or another run had
  // claimed it, else the error text.
  awaitable<std::optional<std::string>> process_task(db::models::Task task) const;

  std::uint32_t max_workstations() const { return max_workstations_; }

 private:
  // process_task, with its error counted, logged and marked on the task.
  awaitable<void> start_counted(db::models::Task task, std::uint32_t& triggered,
                                std::vector<std::string>& errors) const;

  std::shared_ptr<container::ContainerService> containers_;
  std::uint32_t max_workstations_;
  std::shared_ptr<utils::TaskGroup> background_;
  utils::Executor runtime_;
  recurrence::Clock clock_;
};

}  // namespace zq::services::task_scheduler
