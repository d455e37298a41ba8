// process_task: the start of one scheduled task, and how its background
// launch records its outcome on the task.
#include "services/attempts/task_scheduler/task_scheduler.h"

#include "services/attempts/container/container_service.h"
#include "services/attempts/task_scheduler/scheduled_repos.h"
#include "services/attempts/task_starter/task_starter.h"
#include "utils/async/runtime.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace zq::services::task_scheduler {

using db::models::Task;
using db::models::TaskStatus;
using db::models::Workspace;

namespace {

// The outcome, unless another writer has settled the task meanwhile; its own failure is let go.
awaitable<void> record_scheduled_outcome(db::DBService db, utils::Uuid task_id, std::optional<std::string> error) {
  auto recording = utils::run_blocking([&] {
    return Task::record_schedule_outcome(db.pool(), task_id, error ? "failed" : "completed", error);
  });
  co_await std::move(recording);
}

// Built outside process_task's coroutine frame, which must not copy handles into lambdas.
task_starter::StartReporting scheduled_start_reporting(db::DBService db, utils::Uuid task_id) {
  return {[task_id](const Workspace& workspace, const std::string& error) {
            spdlog::error("Scheduled task {} workspace {} start failed: {}", task_id.to_string(),
                          workspace.id.to_string(), error);
          },
          [db = std::move(db), task_id](std::optional<std::string> error) {
            return record_scheduled_outcome(db, task_id, std::move(error));
          }};
}

std::string scheduled_preparation_error(const std::string& id, const task_starter::TaskStartError& e) {
  return fmt::format("Failed to prepare workspace for task {}: {}", id, e.to_string());
}

}  // namespace

awaitable<std::optional<std::string>> TaskSchedulerHandler::process_task(Task task) const {
  const std::string id = task.id.to_string();
  const db::Pool& pool = containers_->db().pool();
  // Once the deployment is ending its start would be refused: a claimed task
  // would be left "triggered" for good instead of pending for the next start.
  if (background_->is_stopped()) co_return std::nullopt;

  auto claiming =
      utils::run_blocking([&] { return Task::update_schedule_status(pool, task.id, "triggered", std::nullopt); });
  auto claimed = co_await std::move(claiming);
  if (!claimed) co_return fmt::format("DB error claiming task {}: {}", id, claimed.error().to_string());
  if (!*claimed) {
    spdlog::info("Task {} already claimed by another tick, skipping", id);
    co_return std::nullopt;
  }

  if (!task.schedule_executor_profile || task.schedule_executor_profile->empty())
    co_return fmt::format("Task {} has no schedule_executor_profile", id);
  auto profile = utils::json::from_json<executors::ExecutorProfileId>(*task.schedule_executor_profile);
  if (!profile) co_return fmt::format("Failed to parse executor profile for task {}: {}", id, profile.error().to_string());
  auto listed = read_scheduled_repos(task.schedule_repos_json);
  if (!listed) co_return fmt::format("Failed to parse repos for task {}: {}", id, listed.error().to_string());

  // The stored list is checked as a request's would be (its branches, before
  // they reach git, among them) before anything is written.
  auto resolving = utils::run_blocking([&] { return resolve_scheduled_repos(pool, containers_->git(), *listed); });
  auto repos = co_await std::move(resolving);
  if (!repos) co_return scheduled_preparation_error(id, repos.error());
  auto checking = task_starter::check_start(containers_, task.project_id, *repos, *profile);
  auto plan = co_await std::move(checking);
  if (!plan) co_return scheduled_preparation_error(id, plan.error());
  auto preparing = task_starter::prepare_workspace(containers_, task, *repos, std::move(*plan));
  auto workspace = co_await std::move(preparing);
  if (!workspace) co_return scheduled_preparation_error(id, workspace.error());

  auto recurring =
      containers_->hooks().recurrence->maybe_create_next_occurrence(pool, task, task.status, TaskStatus::inprogress);
  co_await std::move(recurring);

  task_starter::spawn_start(*background_, runtime_, containers_, *workspace, std::move(*profile),
                            scheduled_start_reporting(containers_->db(), task.id));
  spdlog::info("Scheduled task {} triggered, workspace {} starting in background", id, workspace->id.to_string());
  co_return std::nullopt;
}

}  // namespace zq::services::task_scheduler
