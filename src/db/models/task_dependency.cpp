/*
 * Each function runs one SQL statement with its values bound as parameters, and rows come back as
 * TaskDependency values. The only rule applied here is the default kind on insert; other limits on
 * an edge come back as the error of the statement.
 */
#include "db/models/task_dependency.h"

#include "db/query.h"

namespace zq::db::models {

// A macro, so that it joins the neighbouring string literals into one statement at compile time.
#define TASK_DEPENDENCY_COLUMNS "id, from_task_id, to_task_id, dependency_type, plan_id, created_at"

std::expected<TaskDependency, DbError> TaskDependency::create(Executor ex, const CreateTaskDependency& data) {
  // The insert names neither id nor created_at; RETURNING hands back the stored values without a
  // second query.
  return fetch_one<TaskDependency>(ex,
                                   "INSERT INTO task_dependencies (from_task_id, to_task_id, dependency_type, plan_id)"
                                   " VALUES (?, ?, ?, ?) RETURNING " TASK_DEPENDENCY_COLUMNS,
                                   data.from_task_id, data.to_task_id, data.dependency_type.value_or("blocks"),
                                   data.plan_id);
}

std::expected<std::vector<TaskDependency>, DbError> TaskDependency::find_by_task(Executor ex,
                                                                                const std::string& task_id) {
  // ?1 stands twice for one bound value. A self edge meets both conditions but is still one row,
  // so it is listed once.
  return fetch_all<TaskDependency>(ex,
                                   "SELECT " TASK_DEPENDENCY_COLUMNS " FROM task_dependencies"
                                   " WHERE from_task_id = ?1 OR to_task_id = ?1 ORDER BY created_at ASC",
                                   task_id);
}

std::expected<std::vector<TaskDependency>, DbError> TaskDependency::find_by_plan(Executor ex,
                                                                                const std::string& plan_id) {
  return fetch_all<TaskDependency>(
      ex, "SELECT " TASK_DEPENDENCY_COLUMNS " FROM task_dependencies WHERE plan_id = ? ORDER BY created_at ASC",
      plan_id);
}

std::expected<std::int64_t, DbError> TaskDependency::delete_(Executor ex, const std::string& id) {
  return execute(ex, "DELETE FROM task_dependencies WHERE id = ?", id);
}

}  // namespace zq::db::models
