// The new task that the task tool server asks the local API to create and
// start: a title and optional description in a project, status "todo",
// nothing else set. Plain function.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "db/models/task.h"

namespace zq::db::models {

inline CreateTask create_task_from_title_description(utils::Uuid project_id, std::string title,
                                                     std::optional<std::string> description) {
  CreateTask task;
  task.project_id = project_id;
  task.title = std::move(title);
  task.description = std::move(description);
  task.status = TaskStatus::todo;
  return task;
}

}  // namespace zq::db::models
