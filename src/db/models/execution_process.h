// Execution processes: one run of a script, agent or dev server inside a
// session. Record, status and run-reason words, JSON form, error and queries;
// stateless, the queries run on the shared pool from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/execution_process_repo_state.h"
#include "db/models/executor_action_field.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "db/pool.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db {
class Row;
}

namespace zq::db::models {

enum class ExecutionProcessStatus { running, completed, failed, killed };
BOOST_DESCRIBE_ENUM(ExecutionProcessStatus, running, completed, failed, killed)

enum class ExecutionProcessRunReason { setupscript, cleanupscript, archivescript, codingagent, devserver };
BOOST_DESCRIBE_ENUM(ExecutionProcessRunReason, setupscript, cleanupscript, archivescript, codingagent, devserver)

// What the routes and services raise about processes.
struct ExecutionProcessError {
  struct ExecutionProcessNotFound {};
  struct CreateFailed {
    std::string text;
  };
  struct UpdateFailed {
    std::string text;
  };
  struct InvalidExecutorAction {};
  struct ValidationError {
    std::string text;
  };
  using Value = std::variant<DbError, ExecutionProcessNotFound, CreateFailed, UpdateFailed, InvalidExecutorAction,
                             ValidationError>;

  template <class V>
  requires std::constructible_from<Value, V> ExecutionProcessError(V v) : value(std::move(v)) {}

  Value value;
  std::string to_string() const;
};

// The newest live setup, clean-up or agent process of one workspace.
struct LatestProcessInfo {
  utils::Uuid workspace_id;
  utils::Uuid execution_process_id;
  utils::Uuid session_id;
  ExecutionProcessStatus status;
  std::optional<utils::Timestamp> completed_at;
  bool operator==(const LatestProcessInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(LatestProcessInfo, (), (workspace_id, execution_process_id, session_id, status, completed_at))

// A repository state with an end commit but no start commit, and what the
// start-up back-fill needs to find one.
struct MissingBeforeContext {
  utils::Uuid id;  // the process
  utils::Uuid session_id;
  utils::Uuid workspace_id;
  utils::Uuid repo_id;
  std::optional<std::string> prev_after_head_commit;  // of the session's previous process
  std::string target_branch;
  std::optional<std::string> repo_path;
  bool operator==(const MissingBeforeContext&) const = default;
};
BOOST_DESCRIBE_STRUCT(MissingBeforeContext, (),
                      (id, session_id, workspace_id, repo_id, prev_after_head_commit, target_branch, repo_path))

struct ExecutionContext;

struct ExecutionProcess {
  utils::Uuid id;
  utils::Uuid session_id;
  ExecutionProcessRunReason run_reason = ExecutionProcessRunReason::setupscript;
  ExecutorActionField executor_action;  // its first link is this process's action
  ExecutionProcessStatus status = ExecutionProcessStatus::running;
  std::optional<std::int64_t> exit_code;
  bool dropped = false;  // hidden by a reset of the session
  std::optional<std::string> error_type;
  utils::Timestamp started_at;
  std::optional<utils::Timestamp> completed_at;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  bool operator==(const ExecutionProcess&) const = default;
  static constexpr bool json_reads_array = true;
  static ExecutionProcess from_row(Row& row);

  // The stored action chain; fails when the column holds another JSON value.
  std::expected<const ExecutorAction*, std::string> get_executor_action() const { return executor_action.action(); }

  // ---- lookups ----
  static std::expected<std::optional<ExecutionProcess>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  static std::expected<std::optional<ExecutionProcess>, DbError> find_by_rowid(Executor ex, std::int64_t rowid);
  // Oldest first; dropped ones only when asked for.
  static std::expected<std::vector<ExecutionProcess>, DbError> find_by_session_id(Executor ex,
                                                                                  const utils::Uuid& session_id,
                                                                                  bool show_soft_deleted);
  static std::expected<std::optional<ExecutionProcess>, DbError> find_latest_running_by_session_id(
      Executor ex, const utils::Uuid& session_id);
  static std::expected<std::optional<ExecutionProcess>, DbError> find_latest_by_session_and_run_reason(
      Executor ex, const utils::Uuid& session_id, ExecutionProcessRunReason run_reason);
  static std::expected<std::optional<ExecutionProcess>, DbError> find_latest_by_workspace_and_run_reason(
      Executor ex, const utils::Uuid& workspace_id, ExecutionProcessRunReason run_reason);

  // ---- running processes and dev servers (dropped ones included) ----
  // Those created before `instant` (compared as instants, whatever the text form).
  static std::expected<std::vector<ExecutionProcess>, DbError> find_running(Executor ex, utils::Timestamp instant);
  static std::expected<bool, DbError> has_running_non_dev_server_processes(Executor ex,
                                                                           const utils::Uuid& workspace_id);
  static std::expected<std::vector<ExecutionProcess>, DbError> find_running_dev_servers_by_workspace(
      Executor ex, const utils::Uuid& workspace_id);
  static std::expected<std::vector<ExecutionProcess>, DbError> find_running_dev_servers_by_project(
      Executor ex, const utils::Uuid& project_id);
  static std::expected<std::set<utils::Uuid>, DbError> find_workspaces_with_running_dev_servers(Executor ex,
                                                                                                bool archived);

  // ---- workspace summaries ----
  static std::expected<std::map<utils::Uuid, LatestProcessInfo>, DbError> find_latest_for_workspaces(Executor ex,
                                                                                                     bool archived);

  // ---- writes ----
  // The process row and its repository states, in one transaction.
  static std::expected<ExecutionProcess, DbError> create(const Pool& pool, const utils::Uuid& id,
                                                         const utils::Uuid& session_id,
                                                         ExecutionProcessRunReason run_reason,
                                                         const ExecutorAction& executor_action,
                                                         const std::vector<CreateExecutionProcessRepoState>& states);
  // The end of a process still recorded as running (completed_at now); false,
  // and nothing written, when it had already ended.
  static std::expected<bool, DbError> complete_if_running(Executor ex, const utils::Uuid& id,
                                                          ExecutionProcessStatus status,
                                                          std::optional<std::int64_t> exit_code,
                                                          const std::optional<std::string>& error_type);
  // Sets completed_at to now for every status but "running".
  static std::expected<void, DbError> update_completion(Executor ex, const utils::Uuid& id,
                                                        ExecutionProcessStatus status,
                                                        std::optional<std::int64_t> exit_code,
                                                        const std::optional<std::string>& error_type);
  // Hides the process and every later one of the session.
  static std::expected<void, DbError> drop_at_and_after(Executor ex, const utils::Uuid& session_id,
                                                        const utils::Uuid& process_id);

  // ---- composite reads ----
  // Whether the process already ended "completed" or "killed"; false when it
  // is missing. A failed lookup is an error, not "not finished".
  static std::expected<bool, DbError> is_completed_or_killed(Executor ex, const utils::Uuid& id);
  // The end commit of the repository in the session's newest process created
  // before this one that has a state for it.
  static std::expected<std::optional<std::string>, DbError> find_prev_after_head_commit(Executor ex,
                                                                                        const utils::Uuid& session_id,
                                                                                        const utils::Uuid& repo_id,
                                                                                        const utils::Uuid& process_id);
  // The process's workspace and session; nothing when either row is missing.
  std::expected<std::optional<std::pair<Workspace, Session>>, DbError> parent_workspace_and_session(Executor ex) const;
  static std::expected<std::vector<MissingBeforeContext>, DbError> list_missing_before_context(Executor ex);
  // The process with its session, workspace, task, project and repositories;
  // a missing row of any of them is row-not-found.
  static std::expected<ExecutionContext, DbError> load_context(Executor ex, const utils::Uuid& id);
};

BOOST_DESCRIBE_STRUCT(ExecutionProcess, (),
                      (id, session_id, run_reason, executor_action, status, exit_code, dropped, error_type, started_at,
                       completed_at, created_at, updated_at))

// A process and everything it runs for.
struct ExecutionContext {
  ExecutionProcess execution_process;
  Session session;
  Workspace workspace;
  Task task;
  Project project;
  std::vector<Repo> repos;  // the workspace's, by display name
};

}  // namespace zq::db::models
