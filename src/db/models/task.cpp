/*
 * Holds the SQL behind tasks: lookups, board listings with attempt state, title search, edits and
 * the changes of a schedule's status. Macros put the statements together from string literals, so
 * reads and RETURNING clauses give the same columns in the same order. The finders near the end
 * pick tasks that are ready to start but change nothing. Schedule status is changed by guarded
 * updates that name the status they expect, and their result tells the caller whether the change
 * took place. Tasks left in 'triggered' are sorted out by release_interrupted_claims.
 */
#include "db/models/task.h"

#include "db/query.h"
#include "utils/text/text.h"

namespace zq::db::models {

// The record's fields, in order; `p` is "t." or "".
#define TASK_COLUMNS_OF(p)                                                                                    \
  p "id, " p "project_id, " p "title, " p "description, " p "status, " p "parent_workspace_id, "               \
  p "external_item_id, " p "external_source, " p "writeback_status, " p "planned_date, " p "planned_time, "   \
  p "recurrence_rule, " p "assistant_id, " p "schedule_executor_profile, " p "schedule_repos_json, "          \
  p "schedule_status, " p "schedule_error, " p "recurrence_source_task_id, " p "created_at, " p "updated_at"
// SELECTs use the alias t, which keeps names such as created_at clear in a join. RETURNING clauses
// take the form without a prefix, since their statements define no alias.
#define TASK_COLUMNS TASK_COLUMNS_OF("t.")

// It stops after the table so that a method can append its own clause as a literal, which must
// start with a space and use the alias t.
#define SELECT_TASKS "SELECT " TASK_COLUMNS " FROM tasks t"

// Board rows: each task with its attempt state, which triggers keep in
// task_attempt_status as the task's workspaces, sessions and processes change,
// so a board costs one lookup per task. A task without a row there has no
// attempt state: nothing running or failed, no executor. `where` is the
// condition on `t`.
#define SELECT_TASKS_WITH_ATTEMPT_STATUS(where)                                                      \
  "SELECT " TASK_COLUMNS ", COALESCE(a.has_in_progress_attempt, 0), COALESCE(a.last_attempt_failed, 0)," \
  " COALESCE(a.executor, '') FROM tasks t LEFT JOIN task_attempt_status a ON a.task_id = t.id"        \
  " WHERE " where " ORDER BY t.created_at DESC"

std::string Task::to_prompt() const {
  // A missing or whitespace-only description leaves the title alone. Trimming serves the test
  // only: title "Fix" with description " now" gives "Fix", a blank line, then " now" with its
  // space kept.
  if (!description || utils::trim_whitespace(*description).empty()) return title;
  return title + "\n\n" + *description;
}

std::expected<std::optional<Task>, DbError> Task::find_by_id(Executor ex, const utils::Uuid& id) {
  return fetch_optional<Task>(ex, SELECT_TASKS " WHERE t.id = ?", id);
}

std::expected<std::optional<Task>, DbError> Task::find_by_rowid(Executor ex, std::int64_t rowid) {
  // The rowid is SQLite's own integer key, separate from the task's id and not among the fields
  // read back.
  return fetch_optional<Task>(ex, SELECT_TASKS " WHERE t.rowid = ?", rowid);
}

std::expected<std::optional<Task>, DbError> Task::find_by_external_item(Executor ex,
                                                                       const std::string& external_source,
                                                                       const std::string& external_item_id) {
  // Source and item id are matched as a pair, so equal item ids from different sources stay apart.
  return fetch_optional<Task>(ex, SELECT_TASKS " WHERE t.external_source = ? AND t.external_item_id = ?",
                              external_source, external_item_id);
}

std::expected<std::vector<Task>, DbError> Task::find_all(Executor ex) {
  return fetch_all<Task>(ex, SELECT_TASKS " ORDER BY t.created_at ASC");
}

std::expected<std::vector<Task>, DbError> Task::find_by_project_id(Executor ex, const utils::Uuid& project_id) {
  return fetch_all<Task>(ex, SELECT_TASKS " WHERE t.project_id = ? ORDER BY t.created_at ASC", project_id);
}

std::expected<std::vector<Task>, DbError> Task::find_children_by_workspace_id(Executor ex,
                                                                             const utils::Uuid& workspace_id) {
  // Children come newest first, while the project listing above is oldest first.
  return fetch_all<Task>(ex, SELECT_TASKS " WHERE t.parent_workspace_id = ? ORDER BY t.created_at DESC",
                         workspace_id);
}

std::expected<std::vector<Task>, DbError> Task::find_writeback_failed(Executor ex) {
  // No order is asked for, so callers cannot rely on one.
  return fetch_all<Task>(ex, SELECT_TASKS " WHERE t.writeback_status = 'failed'");
}

std::expected<std::vector<TaskSearchResult>, DbError> Task::search(Executor ex,
                                                                   const std::optional<std::string>& query,
                                                                   std::int64_t limit, std::int64_t offset) {
  // An absent query and an empty one both skip the pattern and page through all tasks.
  if (query && !query->empty()) {
    // The text is looked for as written: its "%" and "_" are no wildcards.
    std::string pattern = "%";
    for (char c : *query) {
      // The backslash is escaped along with the wildcards because it is the escape character
      // itself. The text 5%_a becomes %5\%\_a% once the outer signs are added.
      if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
      pattern.push_back(c);
    }
    // The two unescaped outer signs let the text match anywhere in the title.
    pattern.push_back('%');
    return fetch_all<TaskSearchResult>(ex,
                                       "SELECT id, project_id, title, created_at FROM tasks WHERE title LIKE ?"
                                       " ESCAPE '\\' ORDER BY created_at DESC LIMIT ? OFFSET ?",
                                       pattern, limit, offset);
  }
  return fetch_all<TaskSearchResult>(
      ex, "SELECT id, project_id, title, created_at FROM tasks ORDER BY created_at DESC LIMIT ? OFFSET ?", limit,
      offset);
}

std::expected<std::vector<TaskWithAttemptStatus>, DbError> Task::find_all_with_attempt_status(Executor ex) {
  // The macro needs a condition after WHERE, and 1 is true for each row.
  return fetch_all<TaskWithAttemptStatus>(ex, SELECT_TASKS_WITH_ATTEMPT_STATUS("1"));
}

std::expected<std::vector<TaskWithAttemptStatus>, DbError> Task::find_by_project_id_with_attempt_status(
    Executor ex, const utils::Uuid& project_id) {
  // The condition is pasted into the statement as a literal, but the id itself is still bound to
  // its placeholder.
  return fetch_all<TaskWithAttemptStatus>(ex, SELECT_TASKS_WITH_ATTEMPT_STATUS("t.project_id = ?"), project_id);
}

std::expected<std::vector<TaskWithAttemptStatus>, DbError> Task::find_by_assistant_id_with_attempt_status(
    Executor ex, const std::string& assistant_id) {
  return fetch_all<TaskWithAttemptStatus>(ex, SELECT_TASKS_WITH_ATTEMPT_STATUS("t.assistant_id = ?"), assistant_id);
}

std::expected<std::optional<TaskWithAttemptStatus>, DbError> Task::find_by_id_with_attempt_status(
    Executor ex, const utils::Uuid& id) {
  // The ordering comes with the macro and makes no difference to a single row.
  return fetch_optional<TaskWithAttemptStatus>(ex, SELECT_TASKS_WITH_ATTEMPT_STATUS("t.id = ?"), id);
}

std::expected<Task, DbError> Task::create(Executor ex, const CreateTask& data, const utils::Uuid& id) {
  return fetch_one<Task>(
      ex,
      "INSERT INTO tasks (id, project_id, title, description, status, parent_workspace_id, external_item_id,"
      " external_source, planned_date, assistant_id, planned_time, recurrence_rule, schedule_executor_profile,"
      " schedule_repos_json, schedule_status, recurrence_source_task_id)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " TASK_COLUMNS_OF(""),
      id, data.project_id, data.title, data.description, data.status.value_or(TaskStatus::todo),
      data.parent_workspace_id, data.external_item_id, data.external_source, data.planned_date, data.assistant_id,
      data.planned_time, data.recurrence_rule, data.schedule_executor_profile, data.schedule_repos_json,
      data.schedule_status, data.recurrence_source_task_id);
}

std::expected<Task, DbError> Task::update(Executor ex, const utils::Uuid& id, const utils::Uuid& project_id,
                                          const std::string& title, const std::optional<std::string>& description,
                                          TaskStatus status, const std::optional<utils::Uuid>& parent_workspace_id,
                                          const std::optional<std::string>& planned_date,
                                          const std::optional<utils::Timestamp>& planned_time,
                                          const std::optional<std::string>& recurrence_rule,
                                          const std::optional<std::string>& schedule_executor_profile,
                                          const std::optional<std::string>& schedule_repos_json,
                                          const std::optional<std::string>& schedule_status) {
  // This replaces instead of merging: an empty optional is written as NULL, so a caller must pass
  // the current value of anything it wants to keep. Numbered placeholders let the arguments stay
  // in signature order although the WHERE clause uses the first two last. The project must match
  // as well as the id, so a task of another project is left alone. The schedule error is not
  // touched.
  return fetch_one<Task>(ex,
                         "UPDATE tasks SET title = ?3, description = ?4, status = ?5, parent_workspace_id = ?6,"
                         " planned_date = ?7, planned_time = ?8, recurrence_rule = ?9,"
                         " schedule_executor_profile = ?10, schedule_repos_json = ?11, schedule_status = ?12,"
                         " updated_at = CURRENT_TIMESTAMP WHERE id = ?1 AND project_id = ?2 RETURNING " TASK_COLUMNS_OF(""),
                         id, project_id, title, description, status, parent_workspace_id, planned_date, planned_time,
                         recurrence_rule, schedule_executor_profile, schedule_repos_json, schedule_status);
}

std::expected<void, DbError> Task::update_status(Executor ex, const utils::Uuid& id, TaskStatus status) {
  // An unknown id changes no row, and the return type has no count that would show it.
  return execute_void(ex, "UPDATE tasks SET status = ?2, updated_at = CURRENT_TIMESTAMP WHERE id = ?1", id, status);
}

std::expected<std::int64_t, DbError> Task::mark_in_progress_if_todo(Executor ex, const utils::Uuid& id) {
  return execute(ex,
                 "UPDATE tasks SET status = 'inprogress', updated_at = CURRENT_TIMESTAMP"
                 " WHERE id = ? AND status = 'todo'",
                 id);
}

std::expected<void, DbError> Task::update_writeback_status(Executor ex, const utils::Uuid& id,
                                                           WritebackStatus status) {
  return execute_void(ex, "UPDATE tasks SET writeback_status = ?2, updated_at = CURRENT_TIMESTAMP WHERE id = ?1", id,
                      status);
}

namespace {

// Sets the schedule's status and error while the stored status is one of `from` (SQL text literals).
std::expected<bool, DbError> task_schedule_compare_and_set(Executor ex, const utils::Uuid& id,
                                                           const std::string& schedule_status,
                                                           const std::optional<std::string>& schedule_error,
                                                           std::string_view from) {
  // The list in `from` becomes part of the SQL text, so it must be a constant written in the code,
  // never outside input; the other values are bound. An empty error is written as NULL and clears
  // an earlier one. A task whose schedule status is NULL never matches the IN list.
  auto changed = execute(ex,
                         "UPDATE tasks SET schedule_status = ?2, schedule_error = ?3, updated_at = CURRENT_TIMESTAMP"
                         " WHERE id = ?1 AND schedule_status IN (" + std::string(from) + ")",
                         id, schedule_status, schedule_error);
  if (!changed) return std::unexpected(changed.error());
  // False covers both an unknown id and a status that had already moved on; neither is an error.
  return *changed > 0;
}

}  // namespace

std::expected<bool, DbError> Task::update_schedule_status(Executor ex, const utils::Uuid& id,
                                                          const std::string& schedule_status,
                                                          const std::optional<std::string>& schedule_error) {
  // Only a pending schedule can change here. When two callers try to move the same task to
  // 'triggered', the first gets true and the second false, so the result says who may go on.
  return task_schedule_compare_and_set(ex, id, schedule_status, schedule_error, "'pending'");
}

std::expected<bool, DbError> Task::record_schedule_outcome(Executor ex, const utils::Uuid& id,
                                                           const std::string& schedule_status,
                                                           const std::optional<std::string>& schedule_error) {
  // An outcome is accepted from 'triggered' and also straight from 'pending'. A status outside
  // these two, such as 'failed', is not overwritten.
  return task_schedule_compare_and_set(ex, id, schedule_status, schedule_error, "'pending', 'triggered'");
}

std::expected<Task::ReleasedClaims, DbError> Task::release_interrupted_claims(Executor ex, std::string_view message) {
  ReleasedClaims out;
  // The order of the two updates matters. This one returns triggered tasks without a workspace to
  // 'pending', so those still triggered afterwards have one, and the second update fails them. Run
  // the other way round, all of them would fail. With three triggered tasks of which one has a
  // workspace, the result is 2 pending and 1 failed. Each triggered task is taken as interrupted,
  // so this must not run while a start is under way.
  auto pending = execute(ex,
                         "UPDATE tasks SET schedule_status = 'pending', schedule_error = NULL,"
                         " updated_at = CURRENT_TIMESTAMP WHERE schedule_status = 'triggered'"
                         " AND NOT EXISTS (SELECT 1 FROM workspaces w WHERE w.task_id = tasks.id)");
  if (!pending) return std::unexpected(pending.error());
  out.pending = *pending;
  // No workspace test is needed here, because the first update has already moved the tasks without
  // one.
  auto failed = execute(ex,
                        "UPDATE tasks SET schedule_status = 'failed', schedule_error = ?,"
                        " updated_at = CURRENT_TIMESTAMP WHERE schedule_status = 'triggered'",
                        message);
  if (!failed) return std::unexpected(failed.error());
  out.failed = *failed;
  return out;
}

std::expected<std::int64_t, DbError> Task::nullify_children_by_workspace_id(Executor ex,
                                                                           const utils::Uuid& workspace_id) {
  // Detaches the children without deleting them, and leaves updated_at alone, unlike the other
  // updates here. The result is the number of tasks detached.
  return execute(ex, "UPDATE tasks SET parent_workspace_id = NULL WHERE parent_workspace_id = ?", workspace_id);
}

std::expected<std::int64_t, DbError> Task::delete_(Executor ex, const utils::Uuid& id) {
  return execute(ex, "DELETE FROM tasks WHERE id = ?", id);
}

std::expected<TaskCounts, DbError> Task::count_active(Executor ex) {
  return fetch_one<TaskCounts>(ex,
                               "SELECT COALESCE(SUM(CASE WHEN status = 'inprogress' THEN 1 ELSE 0 END), 0),"
                               " COALESCE(SUM(CASE WHEN status IN ('todo', 'inprogress') THEN 1 ELSE 0 END), 0)"
                               " FROM tasks");
}

std::expected<bool, DbError> Task::has_active_or_scheduled(Executor ex) {
  return fetch_one<bool>(ex,
                         "SELECT EXISTS (SELECT 1 FROM tasks WHERE status IN ('inprogress', 'inreview')"
                         " OR (status = 'todo' AND recurrence_rule IS NOT NULL))");
}

std::expected<std::vector<Task>, DbError> Task::find_due_scheduled(Executor ex, utils::Timestamp now) {
  // A task planned for exactly `now` is already due. The schedule must still be pending, so a task
  // that has been triggered is not offered again, and an executor profile must be set. The longest
  // overdue task comes first.
  return fetch_all<Task>(ex,
                         SELECT_TASKS " WHERE t.status = 'todo' AND t.planned_time IS NOT NULL AND t.planned_time <= ?"
                                      " AND t.schedule_status = 'pending' AND t.schedule_executor_profile IS NOT NULL"
                                      " ORDER BY t.planned_time ASC",
                         now);
}

std::expected<std::vector<Task>, DbError> Task::find_pending_immediate(Executor ex, std::int64_t limit) {
  // Takes the tasks with no planned time, so it never returns one that find_due_scheduled would.
  // Oldest first means that a small limit serves the tasks that have waited longest.
  return fetch_all<Task>(ex,
                         SELECT_TASKS " WHERE t.status = 'todo' AND t.planned_time IS NULL"
                                      " AND t.schedule_status = 'pending' AND t.schedule_executor_profile IS NOT NULL"
                                      " ORDER BY t.created_at ASC LIMIT ?",
                         limit);
}

std::expected<std::vector<Task>, DbError> Task::find_due_recurring_no_executor(Executor ex, utils::Timestamp now) {
  // Requires the executor profile to be missing, which keeps these tasks apart from those of
  // find_due_scheduled. The schedule status is not looked at here.
  return fetch_all<Task>(ex,
                         SELECT_TASKS " WHERE t.status = 'todo' AND t.planned_time IS NOT NULL AND t.planned_time <= ?"
                                      " AND t.recurrence_rule IS NOT NULL AND t.schedule_executor_profile IS NULL"
                                      " ORDER BY t.planned_time ASC",
                         now);
}

std::expected<std::int64_t, DbError> Task::count_upcoming_scheduled(Executor ex, utils::Timestamp from,
                                                                    utils::Timestamp to) {
  // The window leaves out `from` and includes `to`. For 10:00 to 11:00, a task planned at 10:00 is
  // not counted, since find_due_scheduled already returns it at that time, but one at 11:00 is.
  // Windows that follow each other therefore count no task twice.
  return fetch_one<std::int64_t>(ex,
                                 "SELECT COUNT(*) FROM tasks WHERE status = 'todo' AND planned_time IS NOT NULL"
                                 " AND planned_time > ? AND planned_time <= ? AND schedule_status = 'pending'"
                                 " AND schedule_executor_profile IS NOT NULL",
                                 from, to);
}

std::expected<std::int64_t, DbError> Task::count_by_recurrence_source(Executor ex,
                                                                      const std::string& source_task_id) {
  // Counts the tasks that name this source, whatever their status. The source id is passed as
  // text, unlike the Uuid parameters of the other methods.
  return fetch_one<std::int64_t>(ex, "SELECT COUNT(*) FROM tasks WHERE recurrence_source_task_id = ?",
                                 source_task_id);
}

}  // namespace zq::db::models
