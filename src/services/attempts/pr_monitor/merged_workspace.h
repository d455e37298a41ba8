// What a merged pull request does to its workspace, whether the monitor or
// the attach route found it merged: the task is done, the workspace archived
// unless pinned, and a recurring task makes its next occurrence. Safe from
// any runtime thread; the database calls run on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>

#include "db/error.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "services/attempts/container/container_service.h"
#include "services/planning/recurrence/recurrence.h"

namespace zq::services::pr_monitor {

// Fails only when the task's status cannot be written; nothing after that
// runs then. An archive failure is logged; the next occurrence is judged
// from `old_status`, the status before the merge.
boost::asio::awaitable<std::expected<void, db::DbError>> complete_merged_workspace(
    std::shared_ptr<container::ContainerService> containers, std::shared_ptr<recurrence::Recurrence> recurrence,
    db::models::Workspace workspace, db::models::TaskStatus old_status);

}  // namespace zq::services::pr_monitor
