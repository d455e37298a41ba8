// The family of an attempt's task: the task of the workspace it was created
// from, the attempt itself and the tasks created from it. Stateless; the query
// runs on any executor from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <expected>
#include <optional>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/task.h"
#include "db/models/workspace.h"

namespace zq::db::models {

struct TaskRelationships {
  std::optional<Task> parent_task;
  Workspace current_workspace;
  std::vector<Task> children;  // newest first

  // Row-not-found when the workspace's own task is missing; a parent
  // workspace or task that no longer exists leaves `parent_task` empty.
  static std::expected<TaskRelationships, DbError> find_for_workspace(Executor ex, const Workspace& workspace);
};
BOOST_DESCRIBE_STRUCT(TaskRelationships, (), (parent_task, current_workspace, children))

}  // namespace zq::db::models
