/*
 * Reads and writes the workspace rows through SQLite, and joins them to tasks, projects, sessions
 * and processes where a query needs more than the row. The full-row reads take their column list
 * from the macros below, so a new column has to enter the list and the record together. No state
 * is kept between calls: each method runs its statements on the executor it is given and hands
 * failures back as values. Two of the status reads also write, because they pass their rows
 * through the naming step before returning them. Times in updated_at come from several sources,
 * which is why some queries convert them before comparing.
 */
#include "db/models/workspace.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

using utils::Uuid;

// The thirteen columns in record order, each behind the prefix p ("w." for
// `workspaces w`, "" where no alias is allowed).
#define ZQ_WORKSPACE_FIELDS(p)                                                                               \
  p "id, " p "task_id, " p "container_ref, " p "branch, " p "agent_working_dir, " p "setup_completed_at, " p \
    "setup_failed_at, " p "setup_error, " p "created_at, " p "updated_at, " p "archived, " p "pinned, " p "name"
// Usable only where the query names the table `workspaces w`; the insert's RETURNING clause takes
// the list without a prefix instead.
#define ZQ_WORKSPACE_COLUMNS ZQ_WORKSPACE_FIELDS("w.")

// Followed by the run state: a setup, clean-up or agent process is running;
// the newest of them failed or was killed. Dev servers and archive scripts
// count for neither.
#define ZQ_WORKSPACE_STATUS_COLUMNS                                                                     \
  ZQ_WORKSPACE_COLUMNS                                                                                  \
  ", EXISTS (SELECT 1 FROM sessions s JOIN execution_processes ep ON ep.session_id = s.id"              \
  "   WHERE s.workspace_id = w.id AND ep.status = 'running'"                                            \
  "     AND ep.run_reason IN ('setupscript', 'cleanupscript', 'codingagent'))"                          \
  ", COALESCE((SELECT ep.status IN ('failed', 'killed')"                                                \
  "   FROM sessions s JOIN execution_processes ep ON ep.session_id = s.id"                              \
  "   WHERE s.workspace_id = w.id AND ep.run_reason IN ('setupscript', 'cleanupscript', 'codingagent')" \
  "   ORDER BY ep.created_at DESC LIMIT 1), 0)"

namespace {

// Gives each unnamed entry the name of its first prompt and stores it.
std::expected<void, DbError> name_from_first_prompt(Executor ex, std::vector<WorkspaceWithStatus>& entries) {
  for (auto& entry : entries) {
    // A named workspace costs no further query, so the prompt is looked up only until a name has
    // been stored.
    if (entry.name) continue;
    auto prompt = Workspace::find_first_prompt(ex, entry.id);
    // An error ends the whole pass; names stored for earlier entries are not taken back here.
    if (!prompt) return std::unexpected(prompt.error());
    // No prompt has been sent yet, so the workspace stays unnamed and the next status read tries
    // again.
    if (!*prompt) continue;
    auto name = Workspace::truncate_to_name(**prompt, Workspace::kNameLimit);
    // Storing an empty name would leave the column null yet change the row, and
    // the change feed's re-read would name it again, without end.
    if (name.empty()) continue;
    // The two absent flags leave archived and pinned as they are. The update also moves updated_at
    // in the table, while the entry keeps the time it was read with.
    auto stored = Workspace::update(ex, entry.id, std::nullopt, std::nullopt, name);
    if (!stored) return std::unexpected(stored.error());
    entry.name = std::move(name);
  }
  return {};
}

// The next directory up: the same path without trailing slashes when it has
// them, else without its last component; nothing for the root or a bare name.
std::optional<std::string_view> parent_directory(std::string_view path) {
  // Dropping the slashes is a step of its own because directories are matched as exact text:
  // "/a/b/" must first give "/a/b", which may be the stored form, before "/a" is tried. Each step
  // shortens the path, so a caller that loops comes to an end.
  if (path.size() > 1 && path.back() == '/') {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
  }
  const auto slash = path.rfind('/');
  // Without the test for "/" the root would be its own parent and the loop in
  // resolve_container_ref would never finish.
  if (path == "/" || slash == std::string_view::npos) return std::nullopt;
  // For "/a" the only slash is the root itself and is kept, giving "/" and not an empty path;
  // "/a/b" gives "/a".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::string WorkspaceError::to_string() const {
  // std::visit needs an overload for each alternative of Value, so a new kind of error must get
  // its text here before the code compiles.
  struct Visitor {
    std::string operator()(const DbError& e) const { return e.message(); }
    std::string operator()(const TaskNotFound&) const { return "Task not found"; }
    std::string operator()(const ProjectNotFound&) const { return "Project not found"; }
    std::string operator()(const ValidationError& e) const { return "Validation error: " + e.text; }
    std::string operator()(const BranchNotFound& e) const { return "Branch not found: " + e.branch; }
  };
  return std::visit(Visitor{}, value);
}

// An unknown id is a success holding an empty optional; the error side is for a failed query.
// Callers have to test both levels.
std::expected<std::optional<Workspace>, DbError> Workspace::find_by_id(Executor ex, const Uuid& id) {
  return fetch_optional<Workspace>(ex, "SELECT " ZQ_WORKSPACE_COLUMNS " FROM workspaces w WHERE w.id = ?", id);
}

// Looks the row up by SQLite's own row number, for callers that know that number and not the id.
std::expected<std::optional<Workspace>, DbError> Workspace::find_by_rowid(Executor ex, std::int64_t rowid) {
  return fetch_optional<Workspace>(ex, "SELECT " ZQ_WORKSPACE_COLUMNS " FROM workspaces w WHERE w.rowid = ?", rowid);
}

std::expected<std::vector<Workspace>, WorkspaceError> Workspace::fetch_all(Executor ex,
                                                                           const std::optional<Uuid>& task_id) {
  // The db:: prefix is required: inside this class the plain name finds the member fetch_all and
  // hides the query helper.
  auto rows = task_id ? db::fetch_all<Workspace>(ex,
                                                 "SELECT " ZQ_WORKSPACE_COLUMNS
                                                 " FROM workspaces w WHERE w.task_id = ? ORDER BY w.created_at DESC",
                                                 *task_id)
                      : db::fetch_all<Workspace>(
                            ex, "SELECT " ZQ_WORKSPACE_COLUMNS " FROM workspaces w ORDER BY w.created_at DESC");
  // The row query fails with a DbError, which the converting constructor of WorkspaceError wraps
  // here.
  if (!rows) return std::unexpected(rows.error());
  return std::move(*rows);
}

std::expected<Workspace, DbError> Workspace::create(Executor ex, const CreateWorkspace& data, const Uuid& id,
                                                    const Uuid& task_id) {
  // Columns not listed take the table's defaults, and RETURNING hands them back from the same
  // statement, so no second read is needed.
  return fetch_one<Workspace>(
      ex,
      "INSERT INTO workspaces (id, task_id, container_ref, branch, agent_working_dir, setup_completed_at)"
      " VALUES (?, ?, NULL, ?, ?, NULL) RETURNING " ZQ_WORKSPACE_FIELDS(""),
      id, task_id, data.branch, data.agent_working_dir);
}

std::expected<std::int64_t, DbError> Workspace::update_container_ref(Executor ex, const Uuid& id,
                                                                     std::string_view container_ref) {
  // The time is bound by the program here, while other updates let the database write it. The
  // column therefore mixes text forms, and a query that orders by it or compares it must convert
  // it first. An unknown id changes zero rows and is not an error.
  return execute(ex, "UPDATE workspaces SET container_ref = ?, updated_at = ? WHERE id = ?", container_ref,
                 utils::now_utc(), id);
}

std::expected<std::int64_t, DbError> Workspace::clear_container_ref(Executor ex, const Uuid& id) {
  // Without a reference the workspace no longer matches in resolve_container_ref and is passed
  // over by find_expired_for_cleanup; the row itself stays.
  return execute(ex, "UPDATE workspaces SET container_ref = NULL, updated_at = datetime('now') WHERE id = ?", id);
}

std::expected<std::int64_t, DbError> Workspace::touch(Executor ex, const Uuid& id) {
  // A newer updated_at lifts the workspace to the front of find_all_with_status and restarts its
  // idle time for the clean-up.
  return execute(ex, "UPDATE workspaces SET updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?", id);
}

std::expected<std::int64_t, DbError> Workspace::mark_setup_failed(Executor ex, const Uuid& id, std::string_view error) {
  return execute(
      ex, "UPDATE workspaces SET setup_failed_at = ?, setup_error = ?, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
      utils::now_utc(), error, id);
}

std::expected<std::int64_t, DbError> Workspace::set_archived(Executor ex, const Uuid& id, bool archived) {
  // Archiving cuts the idle limit of find_expired_for_cleanup from 72 hours to one. As updated_at
  // moves in the same statement, that hour starts no earlier than the archiving.
  return execute(ex, "UPDATE workspaces SET archived = ?, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?", archived, id);
}

std::expected<std::int64_t, DbError> Workspace::update(Executor ex, const Uuid& id, std::optional<bool> archived,
                                                       std::optional<bool> pinned,
                                                       const std::optional<std::string>& name) {
  // A null name alone could mean either "leave it" or "clear it", so a separate flag tells them
  // apart. No name gives false and the column stays; "" gives true with null and clears it; "Fix
  // login" gives true with the text and stores it. The flags need no such help, since null can
  // only mean "keep".
  const bool name_given = name.has_value();
  const std::optional<std::string> stored_name = name && !name->empty() ? name : std::nullopt;
  return execute(ex,
                 "UPDATE workspaces SET archived = COALESCE(?1, archived), pinned = COALESCE(?2, pinned),"
                 " name = CASE WHEN ?3 THEN ?4 ELSE name END, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?5",
                 archived, pinned, name_given, stored_name, id);
}

std::expected<std::int64_t, WorkspaceError> Workspace::update_branch_name(Executor ex, const Uuid& id,
                                                                          std::string_view branch) {
  // Changes the record only; no git branch is renamed here.
  auto changed = execute(ex, "UPDATE workspaces SET branch = ?, updated_at = datetime('now') WHERE id = ?", branch, id);
  if (!changed) return std::unexpected(changed.error());
  return *changed;
}

std::expected<std::int64_t, DbError> Workspace::delete_(Executor ex, const Uuid& id) {
  return execute(ex, "DELETE FROM workspaces WHERE id = ?", id);
}

std::expected<bool, DbError> Workspace::container_ref_exists(Executor ex, std::string_view container_ref) {
  // Compares the whole text, so a stored "/a/b" is not found by "/a/b/" or by a path below it;
  // resolve_container_ref is the one that walks upwards.
  return fetch_one<bool>(ex, "SELECT EXISTS (SELECT 1 FROM workspaces WHERE container_ref = ?)", container_ref);
}

std::expected<std::optional<WorkspaceWithStatus>, DbError> Workspace::find_by_id_with_status(Executor ex,
                                                                                             const Uuid& id) {
  auto row = fetch_optional<WorkspaceWithStatus>(
      ex, "SELECT " ZQ_WORKSPACE_STATUS_COLUMNS " FROM workspaces w WHERE w.id = ?", id);
  // Passes on both a failed query and a missing row before anything is dereferenced.
  if (!row || !*row) return row;
  // The naming step works on a list, so the single row is wrapped in one and taken out again
  // afterwards.
  std::vector<WorkspaceWithStatus> entries{std::move(**row)};
  if (auto named = name_from_first_prompt(ex, entries); !named) return std::unexpected(named.error());
  return std::move(entries.front());
}

// An absent filter is bound as null, which makes the first condition true for every row. SQLite
// reads a negative LIMIT as no limit, hence the -1 for an absent one.
std::expected<std::vector<WorkspaceWithStatus>, DbError> Workspace::find_all_with_status(
    Executor ex, std::optional<bool> archived, std::optional<std::int64_t> limit) {
  // updated_at holds both the database's and the program's time form, so the
  // order compares instants, not texts.
  auto rows = db::fetch_all<WorkspaceWithStatus>(ex,
                                                 "SELECT " ZQ_WORKSPACE_STATUS_COLUMNS
                                                 " FROM workspaces w WHERE ?1 IS NULL OR w.archived = ?1"
                                                 " ORDER BY julianday(w.updated_at) DESC LIMIT ?2",
                                                 archived, limit.value_or(-1));
  if (!rows) return rows;
  // Runs after the limit was applied, so only the rows being returned are named, and the order
  // stays the one read before those updates.
  if (auto named = name_from_first_prompt(ex, *rows); !named) return std::unexpected(named.error());
  return rows;
}

std::expected<std::vector<WorkspaceWithStatus>, DbError> Workspace::fetch_all_with_status_for_task(
    Executor ex, const Uuid& task_id) {
  // Does no naming and so writes nothing: an unnamed workspace comes back without a name.
  return db::fetch_all<WorkspaceWithStatus>(
      ex, "SELECT " ZQ_WORKSPACE_STATUS_COLUMNS " FROM workspaces w WHERE w.task_id = ? ORDER BY w.created_at DESC",
      task_id);
}

// For a workspace last updated at 10:00 whose last process ended at 12:00, idle time counts from
// 12:00: it expires after 13:00 if it is archived or its task is neither in progress nor in
// review, otherwise 72 hours after 12:00. Any unfinished process keeps the workspace, a dev server
// included, unlike in the run state. The inner max takes two values and gives null when no process
// has finished; the outer MAX skips nulls, and a comparison with null drops the group.
std::expected<std::vector<Workspace>, DbError> Workspace::find_expired_for_cleanup(Executor ex) {
  // The last activity is the later of updated_at and a finished process's end,
  // over the finished processes only: a workspace with none has no last
  // activity and never expires. Both sides are normalised before comparing.
  return db::fetch_all<Workspace>(
      ex, "SELECT " ZQ_WORKSPACE_COLUMNS
          " FROM workspaces w"
          " JOIN tasks t ON w.task_id = t.id"
          " JOIN projects p ON t.project_id = p.id"
          " LEFT JOIN sessions s ON s.workspace_id = w.id"
          " LEFT JOIN execution_processes ep ON ep.session_id = s.id AND ep.completed_at IS NOT NULL"
          " WHERE w.container_ref IS NOT NULL"
          "   AND p.project_type != 'general'"
          "   AND NOT EXISTS (SELECT 1 FROM sessions s2 JOIN execution_processes ep2 ON ep2.session_id = s2.id"
          "                   WHERE s2.workspace_id = w.id AND ep2.completed_at IS NULL)"
          " GROUP BY w.id, w.container_ref, w.updated_at"
          " HAVING datetime('now', CASE WHEN w.archived = 1 OR t.status NOT IN ('inprogress', 'inreview')"
          "                        THEN '-1 hours' ELSE '-72 hours' END)"
          "        > MAX(max(datetime(w.updated_at), datetime(ep.completed_at)))"
          " ORDER BY MAX(julianday(COALESCE(ep.completed_at, w.updated_at))) ASC");
}

std::expected<std::optional<std::string>, DbError> Workspace::find_first_prompt(Executor ex, const Uuid& id) {
  struct ActionRow {
    ExecutorActionField action;
    static ActionRow from_row(Row& r) { return {read_executor_action(r, 0)}; }
  };
  // Sessions come in order of creation, and processes likewise within each, so the first usable
  // prompt met in the loop is the earliest by that order.
  auto rows = db::fetch_all<ActionRow>(ex,
                                       "SELECT ep.executor_action FROM sessions s"
                                       " JOIN execution_processes ep ON ep.session_id = s.id"
                                       " WHERE s.workspace_id = ? ORDER BY s.created_at ASC, ep.created_at ASC",
                                       id);
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    auto action = row.action.action();
    // A stored action that cannot be read is passed over, so one bad row does not hide the prompts
    // after it.
    if (!action) continue;
    // Script-only chains give nothing and the search goes on. A prompt made up of the context
    // block alone ends it with an empty string, which the naming step then ignores.
    if (auto prompt = extract_first_prompt_from_executor_action(**action))
      return strip_project_context_prefix(*prompt);
  }
  return std::nullopt;
}

std::expected<ContainerInfo, DbError> Workspace::resolve_container_ref(Executor ex, std::string_view path) {
  // A process may run anywhere below the workspace directory (a repository's
  // checkout, a project's working directory in it), so the nearest ancestor
  // that is a workspace directory wins.
  std::optional<std::string_view> candidate = path;
  // With "/w/x" stored, "/w/x/repo/src" is tried as given, then "/w/x/repo", then "/w/x", which
  // matches. Each step is one query, so the cost grows with the depth of the path.
  while (candidate) {
    auto found = fetch_optional<ContainerInfo>(
        ex,
        "SELECT w.id, w.task_id, t.project_id FROM workspaces w JOIN tasks t ON w.task_id = t.id"
        " WHERE w.container_ref = ?",
        *candidate);
    if (!found) return std::unexpected(found.error());
    if (*found) return **found;
    candidate = parent_directory(*candidate);
  }
  // Reached once the root or a bare name has been tried; here a miss is an error, not an empty
  // optional.
  return std::unexpected(DbError::row_not_found());
}

std::expected<std::optional<Task>, DbError> Workspace::parent_task(Executor ex) const {
  return Task::find_by_id(ex, task_id);
}

// Each read supplies the key for the next, so the order is fixed, and the first failure or missing
// row ends the chain. An empty repository list is not an error.
std::expected<WorkspaceContext, WorkspaceError> Workspace::load_context(Executor ex, const Uuid& id) {
  auto workspace = find_by_id(ex, id);
  if (!workspace) return std::unexpected(workspace.error());
  if (!*workspace) return std::unexpected(WorkspaceError::TaskNotFound{});
  auto task = Task::find_by_id(ex, (*workspace)->task_id);
  if (!task) return std::unexpected(task.error());
  if (!*task) return std::unexpected(WorkspaceError::TaskNotFound{});
  auto project = Project::find_by_id(ex, (*task)->project_id);
  if (!project) return std::unexpected(project.error());
  if (!*project) return std::unexpected(WorkspaceError::ProjectNotFound{});
  auto repos = WorkspaceRepo::find_repos_with_target_branch_for_workspace(ex, id);
  if (!repos) return std::unexpected(repos.error());
  return WorkspaceContext{std::move(**workspace), std::move(**task), std::move(**project), std::move(*repos)};
}

}  // namespace zq::db::models
