/*
 * The lookup goes from the workspace to its task, from there to the parent attempt's task, then to
 * the children. These are separate queries, and the first failure ends the lookup with its error.
 */
#include "db/models/task_relationships.h"

namespace zq::db::models {

namespace {

// The task of the workspace the given task was created from, if both still exist.
std::expected<std::optional<Task>, DbError> parent_of(Executor ex, const Task& task) {
  // No parent id, or a workspace row that is gone, gives an empty result; a failed query stays an
  // error.
  if (!task.parent_workspace_id) return std::nullopt;
  auto parent_workspace = Workspace::find_by_id(ex, *task.parent_workspace_id);
  if (!parent_workspace) return std::unexpected(parent_workspace.error());
  if (!*parent_workspace) return std::nullopt;
  return (*parent_workspace)->parent_task(ex);
}

}  // namespace

std::expected<TaskRelationships, DbError> TaskRelationships::find_for_workspace(Executor ex,
                                                                                const Workspace& workspace) {
  auto task = workspace.parent_task(ex);
  if (!task) return std::unexpected(task.error());
  // Unlike a missing parent, a workspace without its own task has no family to report.
  if (!*task) return std::unexpected(DbError::row_not_found());
  auto parent = parent_of(ex, **task);
  if (!parent) return std::unexpected(parent.error());
  auto children = Task::find_children_by_workspace_id(ex, workspace.id);
  if (!children) return std::unexpected(children.error());
  return TaskRelationships{std::move(*parent), workspace, std::move(*children)};
}

}  // namespace zq::db::models
