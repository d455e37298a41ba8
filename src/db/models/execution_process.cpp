/*
 * Stores and queries execution processes, one row per run, and turns rows into ExecutionProcess
 * records. The lookups of whole records share one column list that from_row reads by position, so
 * the two have to change together. A row names only its session, so queries by workspace or
 * project join through sessions. create opens its own transaction on the pool, while the other
 * queries run on the Executor they are given. A row starts as running; complete_if_running or
 * update_completion records its end, and drop_at_and_after hides rows without deleting them.
 */
#include "db/models/execution_process.h"

#include <nlohmann/json.hpp>

#include "db/query.h"
#include "db/transaction.h"

namespace zq::db::models {

using utils::Uuid;

// The order is a contract with from_row, which reads id at index 0 through updated_at at index 11;
// a column put in the middle shifts every index after it. The ep. prefix keeps names such as id
// and created_at unambiguous once sessions is joined, so a query built on this list must alias the
// table as ep.
#define ZQ_PROCESS_COLUMNS                                                                         \
  "ep.id, ep.session_id, ep.run_reason, ep.executor_action, ep.status, ep.exit_code, ep.dropped, " \
  "ep.error_type, ep.started_at, ep.completed_at, ep.created_at, ep.updated_at"
#define ZQ_SELECT_PROCESSES "SELECT " ZQ_PROCESS_COLUMNS " FROM execution_processes ep"
// The inner join adds the alias s for conditions on workspace_id, and a process without a session
// row drops out of the result. Conditions are appended by literal concatenation, so each needs its
// own leading space.
#define ZQ_SELECT_WORKSPACE_PROCESSES ZQ_SELECT_PROCESSES " JOIN sessions s ON ep.session_id = s.id"
// The run reasons an attempt's state is made of.
#define ZQ_ATTEMPT_RUN_REASONS "('codingagent', 'setupscript', 'cleanupscript')"

// std::visit needs an overload for each alternative of Value, so adding an alternative without a
// line here stops the build. A DbError passes on its own message without a prefix.
std::string ExecutionProcessError::to_string() const {
  struct Visitor {
    std::string operator()(const DbError& e) const { return e.message(); }
    std::string operator()(const ExecutionProcessNotFound&) const { return "Execution process not found"; }
    std::string operator()(const CreateFailed& e) const { return "Failed to create execution process: " + e.text; }
    std::string operator()(const UpdateFailed& e) const { return "Failed to update execution process: " + e.text; }
    std::string operator()(const InvalidExecutorAction&) const { return "Invalid executor action format"; }
    std::string operator()(const ValidationError& e) const { return "Validation error: " + e.text; }
  };
  return std::visit(Visitor{}, value);
}

// exit_code and completed_at are optionals because create writes them as NULL. The action column
// has its own reader: a value that is not an action chain is reported by get_executor_action, when
// somebody asks for the action.
ExecutionProcess ExecutionProcess::from_row(Row& r) {
  return ExecutionProcess{
      .id = r.get<Uuid>(0),
      .session_id = r.get<Uuid>(1),
      .run_reason = r.get<ExecutionProcessRunReason>(2),
      .executor_action = read_executor_action(r, 3),
      .status = r.get<ExecutionProcessStatus>(4),
      .exit_code = r.get<std::optional<std::int64_t>>(5),
      .dropped = r.get<bool>(6),
      .error_type = r.get<std::optional<std::string>>(7),
      .started_at = r.get<utils::Timestamp>(8),
      .completed_at = r.get<std::optional<utils::Timestamp>>(9),
      .created_at = r.get<utils::Timestamp>(10),
      .updated_at = r.get<utils::Timestamp>(11),
  };
}

std::expected<std::optional<ExecutionProcess>, DbError> ExecutionProcess::find_by_id(Executor ex, const Uuid& id) {
  return fetch_optional<ExecutionProcess>(ex, ZQ_SELECT_PROCESSES " WHERE ep.id = ?", id);
}

std::expected<std::optional<ExecutionProcess>, DbError> ExecutionProcess::find_by_rowid(Executor ex,
                                                                                        std::int64_t rowid) {
  return fetch_optional<ExecutionProcess>(ex, ZQ_SELECT_PROCESSES " WHERE ep.rowid = ?", rowid);
}

std::expected<std::vector<ExecutionProcess>, DbError> ExecutionProcess::find_by_session_id(Executor ex,
                                                                                           const Uuid& session_id,
                                                                                           bool show_soft_deleted) {
  // With show_soft_deleted true the bracket holds for each row; with false it comes down to
  // dropped = FALSE. Binding the flag lets one SQL text serve both cases.
  return fetch_all<ExecutionProcess>(
      ex, ZQ_SELECT_PROCESSES " WHERE ep.session_id = ? AND (? OR ep.dropped = FALSE) ORDER BY ep.created_at ASC",
      session_id, show_soft_deleted);
}

std::expected<std::optional<ExecutionProcess>, DbError> ExecutionProcess::find_latest_running_by_session_id(
    Executor ex, const Uuid& session_id) {
  // Does not test dropped, unlike the two lookups by run reason below: a process that was hidden
  // while running is still found here.
  return fetch_optional<ExecutionProcess>(
      ex, ZQ_SELECT_PROCESSES " WHERE ep.session_id = ? AND ep.status = 'running' ORDER BY ep.created_at DESC LIMIT 1",
      session_id);
}

std::expected<std::optional<ExecutionProcess>, DbError> ExecutionProcess::find_latest_by_session_and_run_reason(
    Executor ex, const Uuid& session_id, ExecutionProcessRunReason run_reason) {
  return fetch_optional<ExecutionProcess>(ex,
                                          ZQ_SELECT_PROCESSES
                                          " WHERE ep.session_id = ? AND ep.run_reason = ? AND ep.dropped = FALSE"
                                          " ORDER BY ep.created_at DESC LIMIT 1",
                                          session_id, run_reason);
}

std::expected<std::optional<ExecutionProcess>, DbError> ExecutionProcess::find_latest_by_workspace_and_run_reason(
    Executor ex, const Uuid& workspace_id, ExecutionProcessRunReason run_reason) {
  // Searches all sessions of the workspace, so the newest match may belong to another session than
  // the one the caller has in hand.
  return fetch_optional<ExecutionProcess>(ex,
                                          ZQ_SELECT_WORKSPACE_PROCESSES
                                          " WHERE s.workspace_id = ? AND ep.run_reason = ? AND ep.dropped = FALSE"
                                          " ORDER BY ep.created_at DESC LIMIT 1",
                                          workspace_id, run_reason);
}

std::expected<std::vector<ExecutionProcess>, DbError> ExecutionProcess::find_running(Executor ex,
                                                                                 utils::Timestamp instant) {
  // julianday turns both sides into numbers. Compared as text, a time written with a space before
  // the hour sorts ahead of one written with a T, so on one day "10:00" in the first form would
  // count as earlier than "09:00" in the second.
  return fetch_all<ExecutionProcess>(ex,
                                     ZQ_SELECT_PROCESSES " WHERE ep.status = 'running'"
                                                         " AND julianday(ep.created_at) < julianday(?)"
                                                         " ORDER BY ep.created_at ASC",
                                     instant);
}

std::expected<bool, DbError> ExecutionProcess::has_running_non_dev_server_processes(Executor ex,
                                                                                    const Uuid& workspace_id) {
  // Archive scripts count here as well, since only devserver is excluded, and so do dropped
  // processes that are still running.
  auto count = fetch_one<std::int64_t>(ex,
                                       "SELECT COUNT(*) FROM execution_processes ep"
                                       " JOIN sessions s ON ep.session_id = s.id"
                                       " WHERE s.workspace_id = ? AND ep.status = 'running'"
                                       " AND ep.run_reason != 'devserver'",
                                       workspace_id);
  // A failed query stays an error; turned into false, it would tell the caller that the workspace
  // is idle.
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

std::expected<std::vector<ExecutionProcess>, DbError> ExecutionProcess::find_running_dev_servers_by_workspace(
    Executor ex, const Uuid& workspace_id) {
  return fetch_all<ExecutionProcess>(ex,
                                     ZQ_SELECT_WORKSPACE_PROCESSES
                                     " WHERE s.workspace_id = ? AND ep.status = 'running'"
                                     " AND ep.run_reason = 'devserver' ORDER BY ep.created_at DESC",
                                     workspace_id);
}

std::expected<std::vector<ExecutionProcess>, DbError> ExecutionProcess::find_running_dev_servers_by_project(
    Executor ex, const Uuid& project_id) {
  // A process reaches its project by way of session, workspace and task. The joins are inner, so a
  // gap anywhere in that chain leaves the process out. Order is oldest first, the reverse of the
  // lookup by workspace.
  return fetch_all<ExecutionProcess>(ex,
                                     ZQ_SELECT_WORKSPACE_PROCESSES
                                     " JOIN workspaces w ON s.workspace_id = w.id JOIN tasks t ON w.task_id = t.id"
                                     " WHERE ep.status = 'running' AND ep.run_reason = 'devserver'"
                                     " AND t.project_id = ? ORDER BY ep.created_at ASC",
                                     project_id);
}

std::expected<std::set<Uuid>, DbError> ExecutionProcess::find_workspaces_with_running_dev_servers(Executor ex,
                                                                                                  bool archived) {
  // Several dev servers running in one workspace collapse to one id through DISTINCT.
  auto ids = fetch_all<Uuid>(ex,
                             "SELECT DISTINCT s.workspace_id FROM execution_processes ep"
                             " JOIN sessions s ON ep.session_id = s.id JOIN workspaces w ON s.workspace_id = w.id"
                             " WHERE w.archived = ? AND ep.status = 'running' AND ep.run_reason = 'devserver'",
                             archived);
  if (!ids) return std::unexpected(ids.error());
  return std::set<Uuid>(ids->begin(), ids->end());
}

std::expected<std::map<Uuid, LatestProcessInfo>, DbError> ExecutionProcess::find_latest_for_workspaces(Executor ex,
                                                                                                       bool archived) {
  // The correlated subquery picks one rowid per workspace, so a workspace gives at most one row,
  // and none if it has no live process of these reasons. The filters on run_reason and dropped
  // must stay inside it. With a cleanup script from 10:00 and a dev server from 10:05, the cleanup
  // script is the answer; filtering outside would pick the dev server first and then lose the
  // workspace. The columns follow the member order of LatestProcessInfo.
  auto rows = fetch_all<LatestProcessInfo>(
      ex,
      "SELECT s.workspace_id, ep.id, ep.session_id, ep.status, ep.completed_at"
      " FROM execution_processes ep JOIN sessions s ON ep.session_id = s.id JOIN workspaces w ON s.workspace_id = w.id"
      " WHERE w.archived = ?"
      // Two runs started in one instant: the one inserted later is the latest.
      " AND ep.rowid = (SELECT ep2.rowid FROM execution_processes ep2"
      "                 JOIN sessions s2 ON ep2.session_id = s2.id"
      "                 WHERE s2.workspace_id = s.workspace_id AND ep2.run_reason IN " ZQ_ATTEMPT_RUN_REASONS
      "                 AND ep2.dropped = FALSE"
      "                 ORDER BY ep2.created_at DESC, ep2.rowid DESC LIMIT 1)",
      archived);
  if (!rows) return std::unexpected(rows.error());
  std::map<Uuid, LatestProcessInfo> out;
  // try_emplace keeps the first entry for a key; as the query yields one row per workspace,
  // nothing is discarded.
  for (auto& info : *rows) out.try_emplace(info.workspace_id, std::move(info));
  return out;
}

std::expected<ExecutionProcess, DbError> ExecutionProcess::create(
    const Pool& pool, const Uuid& id, const Uuid& session_id, ExecutionProcessRunReason run_reason,
    const ExecutorAction& executor_action, const std::vector<CreateExecutionProcessRepoState>& states) {
  // One transaction: a failure never leaves a "running" row behind without its
  // states (and without a child that would ever complete it).
  auto tx = Transaction::begin(pool);
  if (!tx) return std::unexpected(tx.error());
  // Taken once, so that started_at, created_at and updated_at of a new row are equal.
  const auto now = utils::now_utc();
  // dropped and error_type are not listed and take the defaults of the table.
  auto inserted = execute(*tx,
                          "INSERT INTO execution_processes (id, session_id, run_reason, executor_action, status,"
                          " exit_code, started_at, completed_at, created_at, updated_at)"
                          " VALUES (?, ?, ?, ?, 'running', NULL, ?, NULL, ?, ?)",
                          id, session_id, run_reason, utils::json::to_json(executor_action), now, now, now);
  if (!inserted) return std::unexpected(inserted.error());
  // The states refer to the process by id, so its row is inserted before them.
  if (!states.empty()) {
    if (auto written = ExecutionProcessRepoState::create_many(*tx, id, states); !written)
      return std::unexpected(written.error());
  }
  // Reads the row back so the caller gets what was stored, column defaults included. This happens
  // before the commit, so a failed read returns an error with nothing committed.
  auto created = fetch_one<ExecutionProcess>(*tx, ZQ_SELECT_PROCESSES " WHERE ep.id = ?", id);
  if (!created) return std::unexpected(created.error());
  if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
  return created;
}

std::expected<void, DbError> ExecutionProcess::update_completion(Executor ex, const Uuid& id,
                                                                 ExecutionProcessStatus status,
                                                                 std::optional<std::int64_t> exit_code,
                                                                 const std::optional<std::string>& error_type) {
  // Stays empty for running, which binds NULL and clears an end time stored earlier.
  std::optional<utils::Timestamp> completed_at;
  if (status != ExecutionProcessStatus::running) completed_at = utils::now_utc();
  // Overwrites whatever status the row has, even one that already marks an end. Where several
  // parties may finish the same process, complete_if_running is the one that lets the first win.
  return execute_void(ex,
                      "UPDATE execution_processes SET status = ?, exit_code = ?, completed_at = ?, error_type = ?"
                      " WHERE id = ?",
                      status, exit_code, completed_at, error_type, id);
}

std::expected<bool, DbError> ExecutionProcess::complete_if_running(Executor ex, const Uuid& id,
                                                                   ExecutionProcessStatus status,
                                                                   std::optional<std::int64_t> exit_code,
                                                                   const std::optional<std::string>& error_type) {
  // The test for running and the write are one statement, so of two callers ending the same
  // process only the first changes the row. If one records killed and the other then reports
  // completed, the row stays killed and the second caller gets false. A separate read before the
  // update would leave a gap between the two.
  auto changed = execute(ex,
                         "UPDATE execution_processes SET status = ?, exit_code = ?, completed_at = ?, error_type = ?"
                         " WHERE id = ? AND status = 'running'",
                         status, exit_code, utils::now_utc(), error_type, id);
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

std::expected<void, DbError> ExecutionProcess::drop_at_and_after(Executor ex, const Uuid& session_id,
                                                                 const Uuid& process_id) {
  // The bound is inclusive, so the named process is hidden too, along with any of the session
  // created at the same instant. An unknown process_id makes the subquery NULL, the comparison is
  // then never true, and no row changes.
  return execute_void(ex,
                      "UPDATE execution_processes SET dropped = TRUE WHERE session_id = ?"
                      " AND created_at >= (SELECT created_at FROM execution_processes WHERE id = ?)"
                      " AND dropped = FALSE",
                      session_id, process_id);
}

std::expected<bool, DbError> ExecutionProcess::is_completed_or_killed(Executor ex, const Uuid& id) {
  auto process = find_by_id(ex, id);
  if (!process) return std::unexpected(process.error());
  // A process that ended as failed gives false, just like one still running, so false does not
  // mean that it is still alive.
  return *process && ((*process)->status == ExecutionProcessStatus::completed ||
                      (*process)->status == ExecutionProcessStatus::killed);
}

std::expected<std::optional<std::string>, DbError> ExecutionProcess::find_prev_after_head_commit(
    Executor ex, const Uuid& session_id, const Uuid& repo_id, const Uuid& process_id) {
  // The join on repo states comes before the ordering, so processes without a state for this
  // repository are passed over and an older one can supply the commit. An unknown process_id
  // matches nothing.
  auto commit = fetch_optional<std::optional<std::string>>(
      ex,
      "SELECT eprs.after_head_commit FROM execution_process_repo_states eprs"
      " JOIN execution_processes ep ON ep.id = eprs.execution_process_id"
      " WHERE ep.session_id = ? AND eprs.repo_id = ?"
      " AND ep.created_at < (SELECT created_at FROM execution_processes WHERE id = ?)"
      " ORDER BY ep.created_at DESC LIMIT 1",
      session_id, repo_id, process_id);
  if (!commit) return std::unexpected(commit.error());
  // Two levels of optional become one: no earlier state, and an earlier state whose end commit is
  // NULL, both come back as nothing. In the second case the search does not go further back.
  return commit->value_or(std::nullopt);
}

std::expected<std::optional<std::pair<Workspace, Session>>, DbError> ExecutionProcess::parent_workspace_and_session(
    Executor ex) const {
  // The session comes first because only it knows the workspace id. A missing row is an empty
  // result here, whereas load_context makes it an error.
  auto session = Session::find_by_id(ex, session_id);
  if (!session) return std::unexpected(session.error());
  if (!*session) return std::nullopt;
  auto workspace = Workspace::find_by_id(ex, (*session)->workspace_id);
  if (!workspace) return std::unexpected(workspace.error());
  if (!*workspace) return std::nullopt;
  return std::pair{std::move(**workspace), std::move(**session)};
}

std::expected<std::vector<MissingBeforeContext>, DbError> ExecutionProcess::list_missing_before_context(Executor ex) {
  // The subquery takes the process directly before this one, whether or not it has a state for the
  // repository. If processes A, B and C ran in that order and only A and C have a state for it, C
  // gets NULL here, while find_prev_after_head_commit would return A's commit. The repository test
  // on prev belongs in the ON clause: in WHERE it would remove the rows without a predecessor,
  // which the LEFT JOIN is there to keep. The join on workspace_repos limits the list to
  // repositories still attached to the workspace.
  return fetch_all<MissingBeforeContext>(
      ex,
      "SELECT ep.id, ep.session_id, s.workspace_id, eprs.repo_id, prev.after_head_commit, wr.target_branch, r.path"
      " FROM execution_processes ep"
      " JOIN sessions s ON s.id = ep.session_id"
      " JOIN execution_process_repo_states eprs ON eprs.execution_process_id = ep.id"
      " JOIN repos r ON r.id = eprs.repo_id"
      " JOIN workspaces w ON w.id = s.workspace_id"
      " JOIN workspace_repos wr ON wr.workspace_id = w.id AND wr.repo_id = eprs.repo_id"
      " LEFT JOIN execution_process_repo_states prev"
      "   ON prev.execution_process_id = (SELECT ep2.id FROM execution_processes ep2"
      "                                   WHERE ep2.session_id = ep.session_id AND ep2.created_at < ep.created_at"
      "                                   ORDER BY ep2.created_at DESC LIMIT 1)"
      "  AND prev.repo_id = eprs.repo_id"
      " WHERE eprs.before_head_commit IS NULL AND eprs.after_head_commit IS NOT NULL");
}

std::expected<ExecutionContext, DbError> ExecutionProcess::load_context(Executor ex, const Uuid& id) {
  // Each step needs the row before it; a missing one ends the chain.
  auto required = [](auto found) -> std::expected<typename decltype(found)::value_type::value_type, DbError> {
    // Flattens an expected optional into a plain expected: a database error passes through
    // unchanged, and an empty result becomes row-not-found, so the steps below have one failure
    // path.
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(DbError::row_not_found());
    return std::move(**found);
  };
  auto process = required(find_by_id(ex, id));
  if (!process) return std::unexpected(process.error());
  auto session = required(Session::find_by_id(ex, process->session_id));
  if (!session) return std::unexpected(session.error());
  auto workspace = required(Workspace::find_by_id(ex, session->workspace_id));
  if (!workspace) return std::unexpected(workspace.error());
  auto task = required(Task::find_by_id(ex, workspace->task_id));
  if (!task) return std::unexpected(task.error());
  auto project = required(Project::find_by_id(ex, task->project_id));
  if (!project) return std::unexpected(project.error());
  // This is a list, not a single row, so it skips required: a workspace without repositories gives
  // an empty list and the context still loads.
  auto repos = WorkspaceRepo::find_repos_for_workspace(ex, workspace->id);
  if (!repos) return std::unexpected(repos.error());
  // The values follow the member order of ExecutionContext. Moving waits until here because the
  // steps above still read ids from the earlier records.
  return ExecutionContext{std::move(*process), std::move(*session), std::move(*workspace),
                          std::move(*task),    std::move(*project), std::move(*repos)};
}

}  // namespace zq::db::models
