// Deleting a task with everything it started: the running processes of its
// attempts are stopped (their whole process groups), the task's row goes, and
// its worktrees are removed in the background. The one way a task is deleted,
// whether on its own, with its project or by a peer, so that no agent is left
// running without a record that could stop it. Callable from any request.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "db/models/task.h"
#include "db/models/workspace.h"
#include "services/attempts/container/container_service.h"
#include "utils/async/task_group.h"

namespace zq::services::container {

struct DeletedTask {
  std::size_t attempts = 0;   // workspaces the task had
  std::int64_t children = 0;  // tasks whose parent workspace reference was cleared
};

// Stops, deletes and starts the clean-up in `background` (it outlives the
// call and only logs its failures). A task already gone is a row-not-found
// database error.
boost::asio::awaitable<std::expected<DeletedTask, db::models::WorkspaceError>> delete_task_and_its_runs(
    std::shared_ptr<ContainerService> containers, utils::TaskGroup& background, db::models::Task task);

}  // namespace zq::services::container
