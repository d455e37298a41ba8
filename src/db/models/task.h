// Tasks: the kanban card record of table `tasks`, its statuses, the board row
// with its attempt state, the search hit, the create and update bodies and
// every task query. Records are plain values; the queries hold no state and
// run on whatever executor they are given, each as one statement unless said.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

// Board columns, in the order readers list them when refusing a value.
enum class TaskStatus { todo, inprogress, inreview, done, cancelled };
BOOST_DESCRIBE_ENUM(TaskStatus, todo, inprogress, inreview, done, cancelled)

// Writing a task's outcome back to the outside work item it came from.
enum class WritebackStatus { pending, success, failed };
BOOST_DESCRIBE_ENUM(WritebackStatus, pending, success, failed)

struct CreateTask {
  utils::Uuid project_id;
  std::string title;
  std::optional<std::string> description;
  std::optional<TaskStatus> status;  // none: todo
  std::optional<utils::Uuid> parent_workspace_id;
  std::optional<std::vector<utils::Uuid>> image_ids;  // linked by the caller after the insert
  std::optional<std::string> external_item_id;
  std::optional<std::string> external_source;
  std::optional<std::string> planned_date;
  std::optional<utils::Timestamp> planned_time;
  std::optional<std::string> recurrence_rule;
  std::optional<std::string> assistant_id;
  std::optional<std::string> schedule_executor_profile;
  std::optional<std::string> schedule_repos_json;
  std::optional<std::string> schedule_status;  // none is stored as NULL, not "idle"
  std::optional<std::string> recurrence_source_task_id;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CreateTask, (),
                      (project_id, title, description, status, parent_workspace_id, image_ids, external_item_id,
                       external_source, planned_date, planned_time, recurrence_rule, assistant_id,
                       schedule_executor_profile, schedule_repos_json, schedule_status, recurrence_source_task_id))

// Every field optional; absent and null are the same.
struct UpdateTask {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<TaskStatus> status;
  std::optional<utils::Uuid> parent_workspace_id;
  std::optional<std::vector<utils::Uuid>> image_ids;
  std::optional<std::string> planned_date;
  std::optional<utils::Timestamp> planned_time;
  std::optional<std::string> recurrence_rule;
  std::optional<std::string> schedule_executor_profile;
  std::optional<std::string> schedule_repos_json;
  std::optional<std::string> schedule_status;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(UpdateTask, (),
                      (title, description, status, parent_workspace_id, image_ids, planned_date, planned_time,
                       recurrence_rule, schedule_executor_profile, schedule_repos_json, schedule_status))

struct TaskWithAttemptStatus;
struct TaskSearchResult;
struct TaskCounts;

struct Task {
  utils::Uuid id;
  utils::Uuid project_id;
  std::string title;
  std::optional<std::string> description;
  TaskStatus status = TaskStatus::todo;
  std::optional<utils::Uuid> parent_workspace_id;  // the attempt this task was created from
  std::optional<std::string> external_item_id;
  std::optional<std::string> external_source;
  std::optional<WritebackStatus> writeback_status;
  std::optional<std::string> planned_date;         // "YYYY-MM-DD"
  std::optional<utils::Timestamp> planned_time;    // stored as RFC 3339 with +00:00, compared as text
  std::optional<std::string> recurrence_rule;      // JSON text
  std::optional<std::string> assistant_id;
  std::optional<std::string> schedule_executor_profile;  // JSON text
  std::optional<std::string> schedule_repos_json;        // JSON text
  std::optional<std::string> schedule_status;  // "idle", "pending", "triggered" or "failed"
  std::optional<std::string> schedule_error;
  std::optional<std::string> recurrence_source_task_id;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  // The coding agent's prompt: the title, and the description after two line
  // feeds unless it is absent or only white space.
  std::string to_prompt() const;

  // ---- lookups ----
  static std::expected<std::optional<Task>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  static std::expected<std::optional<Task>, DbError> find_by_rowid(Executor ex, std::int64_t rowid);
  static std::expected<std::optional<Task>, DbError> find_by_external_item(Executor ex,
                                                                           const std::string& external_source,
                                                                           const std::string& external_item_id);
  // Oldest first.
  static std::expected<std::vector<Task>, DbError> find_all(Executor ex);
  // The tasks created from a workspace, newest first.
  // Every task of the project, oldest first.
  static std::expected<std::vector<Task>, DbError> find_by_project_id(Executor ex, const utils::Uuid& project_id);
  static std::expected<std::vector<Task>, DbError> find_children_by_workspace_id(Executor ex,
                                                                                 const utils::Uuid& workspace_id);
  static std::expected<std::vector<Task>, DbError> find_writeback_failed(Executor ex);
  // Titles containing the text as written (letter case ignored for ASCII), newest first;
  // no text or empty text: every task.
  static std::expected<std::vector<TaskSearchResult>, DbError> search(Executor ex, const std::optional<std::string>& query,
                                                                      std::int64_t limit, std::int64_t offset);

  // ---- board rows, newest first ----
  static std::expected<std::vector<TaskWithAttemptStatus>, DbError> find_all_with_attempt_status(Executor ex);
  static std::expected<std::vector<TaskWithAttemptStatus>, DbError> find_by_project_id_with_attempt_status(
      Executor ex, const utils::Uuid& project_id);
  static std::expected<std::vector<TaskWithAttemptStatus>, DbError> find_by_assistant_id_with_attempt_status(
      Executor ex, const std::string& assistant_id);
  // The task's row as its project's board list has it; none for an unknown id.
  static std::expected<std::optional<TaskWithAttemptStatus>, DbError> find_by_id_with_attempt_status(
      Executor ex, const utils::Uuid& id);

  // ---- writes ----
  // `image_ids` are not linked here.
  static std::expected<Task, DbError> create(Executor ex, const CreateTask& data, const utils::Uuid& id);
  // Writes exactly these columns (absent values as NULL); RowNotFound when the
  // id is not a task of that project.
  static std::expected<Task, DbError> update(Executor ex, const utils::Uuid& id, const utils::Uuid& project_id,
                                             const std::string& title, const std::optional<std::string>& description,
                                             TaskStatus status, const std::optional<utils::Uuid>& parent_workspace_id,
                                             const std::optional<std::string>& planned_date,
                                             const std::optional<utils::Timestamp>& planned_time,
                                             const std::optional<std::string>& recurrence_rule,
                                             const std::optional<std::string>& schedule_executor_profile,
                                             const std::optional<std::string>& schedule_repos_json,
                                             const std::optional<std::string>& schedule_status);
  static std::expected<void, DbError> update_status(Executor ex, const utils::Uuid& id, TaskStatus status);
  // Compare-and-set from "todo"; rows changed (0 or 1).
  static std::expected<std::int64_t, DbError> mark_in_progress_if_todo(Executor ex, const utils::Uuid& id);
  static std::expected<void, DbError> update_writeback_status(Executor ex, const utils::Uuid& id,
                                                              WritebackStatus status);
  // Compare-and-set out of "pending": true when this call moved the task.
  static std::expected<bool, DbError> update_schedule_status(Executor ex, const utils::Uuid& id,
                                                             const std::string& schedule_status,
                                                             const std::optional<std::string>& schedule_error);
  // Compare-and-set out of "pending" or "triggered", so a start's outcome never
  // overwrites what another writer set meanwhile: true when this call moved it.
  static std::expected<bool, DbError> record_schedule_outcome(Executor ex, const utils::Uuid& id,
                                                              const std::string& schedule_status,
                                                              const std::optional<std::string>& schedule_error);
  // At start-up, the claims ("triggered") a stopped process left without an
  // outcome: a task whose start made no workspace yet goes back to
  // "pending", to be started again; one with a workspace fails with
  // `message` (its run is the attempts' recovery's). The two counts.
  struct ReleasedClaims {
    std::int64_t pending = 0, failed = 0;
  };
  static std::expected<ReleasedClaims, DbError> release_interrupted_claims(Executor ex, std::string_view message);
  // Detaches the workspace's subtasks (leaving `updated_at`); rows changed.
  static std::expected<std::int64_t, DbError> nullify_children_by_workspace_id(Executor ex,
                                                                               const utils::Uuid& workspace_id);
  // Rows deleted; image links and workspaces go by cascade.
  static std::expected<std::int64_t, DbError> delete_(Executor ex, const utils::Uuid& id);

  // ---- counts and the scheduler ----
  static std::expected<TaskCounts, DbError> count_active(Executor ex);
  // Something in progress or in review, or a recurring task still to do.
  static std::expected<bool, DbError> has_active_or_scheduled(Executor ex);
  // Pending "todo" tasks with a profile whose planned time has come, earliest first.
  static std::expected<std::vector<Task>, DbError> find_due_scheduled(Executor ex, utils::Timestamp now);
  // Pending "todo" tasks with a profile and no planned time, oldest first.
  static std::expected<std::vector<Task>, DbError> find_pending_immediate(Executor ex, std::int64_t limit);
  // Recurring "todo" tasks without a profile whose planned time has come.
  static std::expected<std::vector<Task>, DbError> find_due_recurring_no_executor(Executor ex, utils::Timestamp now);
  // Pending tasks with a profile planned in (from, to].
  static std::expected<std::int64_t, DbError> count_upcoming_scheduled(Executor ex, utils::Timestamp from,
                                                                       utils::Timestamp to);
  static std::expected<std::int64_t, DbError> count_by_recurrence_source(Executor ex,
                                                                         const std::string& source_task_id);
};
BOOST_DESCRIBE_STRUCT(Task, (),
                      (id, project_id, title, description, status, parent_workspace_id, external_item_id,
                       external_source, writeback_status, planned_date, planned_time, recurrence_rule, assistant_id,
                       schedule_executor_profile, schedule_repos_json, schedule_status, schedule_error,
                       recurrence_source_task_id, created_at, updated_at))

// A board row: the task, flattened, and the state of its attempts. Only set-up
// scripts, clean-up scripts and coding agents count for the two flags.
struct TaskWithAttemptStatus : Task {
  bool has_in_progress_attempt = false;
  bool last_attempt_failed = false;  // the newest such process failed or was killed
  std::string executor;              // of the newest session; "" when none
};
BOOST_DESCRIBE_STRUCT(TaskWithAttemptStatus, (Task), (has_in_progress_attempt, last_attempt_failed, executor))

struct TaskSearchResult {
  utils::Uuid id;
  utils::Uuid project_id;
  std::string title;
  utils::Timestamp created_at;
};
BOOST_DESCRIBE_STRUCT(TaskSearchResult, (), (id, project_id, title, created_at))

struct TaskCounts {
  std::uint32_t in_progress = 0;  // "inprogress"
  std::uint32_t total = 0;        // "todo" and "inprogress"
};
BOOST_DESCRIBE_STRUCT(TaskCounts, (), (in_progress, total))

}  // namespace zq::db::models
