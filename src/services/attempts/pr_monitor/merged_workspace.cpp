/*
 * Carries out the steps that follow a merge, one after another: mark the task done, archive the
 * workspace, then offer the task for recurrence. Only the first step can fail the call; the later
 * ones go ahead as far as they can.
 */
#include "services/attempts/pr_monitor/merged_workspace.h"

#include <spdlog/spdlog.h>

#include "utils/async/runtime.h"

namespace zq::services::pr_monitor {

using db::models::Task;
using db::models::TaskStatus;

boost::asio::awaitable<std::expected<void, db::DbError>> complete_merged_workspace(
    std::shared_ptr<container::ContainerService> containers, std::shared_ptr<recurrence::Recurrence> recurrence,
    db::models::Workspace workspace, TaskStatus old_status) {
  // The reference stays valid across the awaits because the coroutine's frame holds the container
  // service.
  const db::Pool& pool = containers->db().pool();
  const utils::Uuid task_id = workspace.task_id;
  auto updating = utils::run_blocking([&pool, task_id] { return Task::update_status(pool, task_id, TaskStatus::done); });
  if (auto updated = co_await std::move(updating); !updated) co_return std::unexpected(std::move(updated.error()));

  if (!workspace.pinned) {
    auto archiving = containers->archive_workspace(workspace.id);
    if (auto archived = co_await std::move(archiving); !archived)
      spdlog::error("Failed to archive workspace {}: {}", workspace.id.to_string(), archived.error().to_string());
  }

  // The task is read again after the update, so recurrence sees the stored row with its new
  // status. A failed read or a deleted task skips this step without an error.
  auto reading = utils::run_blocking([&pool, task_id] { return Task::find_by_id(pool, task_id); });
  auto task = co_await std::move(reading);
  if (task && *task) {
    auto next = recurrence->maybe_create_next_occurrence(pool, **task, old_status, TaskStatus::done);
    co_await std::move(next);
  }
  co_return std::expected<void, db::DbError>{};
}

}  // namespace zq::services::pr_monitor
