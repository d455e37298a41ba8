// The repositories' setup, clean-up and archive scripts run on demand, and
// the dev servers, each as execution processes of the workspace's current
// session. The checks read the database at that moment; nothing holds the
// workspace between a check and the start.
#include "db/models/execution_process.h"
#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace_repo.h"
#include "server/error/api_error.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/run_session.h"
#include "server/routes/task_attempts/workspace_base.h"
#include "services/attempts/container/container_service.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

namespace {

using db::DbError;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::Repo;
using db::models::Workspace;
using services::container::ContainerService;

namespace run_script_error {
// Carries no fields: the tag alone tells the two refusals apart.
struct Bare {};
BOOST_DESCRIBE_STRUCT(Bare, (), ())
enum class Tag { no_script_configured, process_already_running };
BOOST_DESCRIBE_ENUM(Tag, no_script_configured, process_already_running)
}  // namespace run_script_error

// {"type": "no_script_configured"} or {"type": "process_already_running"}.
struct RunScriptError : std::variant<run_script_error::Bare, run_script_error::Bare> {
  using variant::variant;
  using json_tag_type = run_script_error::Tag;
  static constexpr std::string_view json_tag_key = "type";

  // Built by index, since both alternatives are the same type and the type alone could not pick
  // one.
  static RunScriptError no_script_configured() { return RunScriptError(std::in_place_index<0>); }
  static RunScriptError process_already_running() { return RunScriptError(std::in_place_index<1>); }
};

// What differs between the three script routes. `actions` turns the repositories into one chain of
// actions, or nothing when no script is set; `event` is the analytics name sent after a successful
// start.
struct ScriptRoute {
  std::optional<executors::ExecutorAction> (*actions)(const std::vector<Repo>&);
  ExecutionProcessRunReason run_reason;
  const char* event;
};

// The rows the analytics events name; the dev server route also takes its lock key from the
// project here.
struct WorkspaceScope {
  db::models::Task task;
  db::models::Project project;
};

// The workspace's task and its project; a missing row is a broken record here.
std::expected<WorkspaceScope, DbError> load_scope(const db::Pool& pool, const Workspace& workspace) {
  // Each lookup can fail in two ways, so each is checked twice: the outer layer for a database
  // error, the inner one for a row that is not there.
  auto task = db::models::Task::find_by_id(pool, workspace.task_id);
  if (!task) return std::unexpected(std::move(task.error()));
  if (!*task) return std::unexpected(DbError::row_not_found());
  auto project = db::models::Project::find_by_id(pool, (*task)->project_id);
  if (!project) return std::unexpected(std::move(project.error()));
  if (!*project) return std::unexpected(DbError::row_not_found());
  return WorkspaceScope{std::move(**task), std::move(**project)};
}

// Called only once a start has succeeded, so refused and failed requests send no event.
void track_script_event(const AppState& state, const char* event, const WorkspaceScope& scope,
                        const Workspace& workspace) {
  state.analytics.track_if_analytics_allowed(event, {{"task_id", scope.task.id.to_string()},
                                                     {"project_id", scope.project.id.to_string()},
                                                     {"workspace_id", workspace.id.to_string()}});
}

// Shared body of the three script routes: refuse if busy, make sure of the directory, load, build
// the chain, find a session, start. `route` is taken by value because the callers are plain
// functions that return before the coroutine has finished; a reference to their temporary would
// dangle.
awaitable<http::Response> run_repo_scripts(const AppState& state, http::Request& req, ScriptRoute route) {
  // Needs a Workspace already placed in the request's extensions; it is dereferenced unchecked.
  // The copy lives in the coroutine frame, so the lambdas below can refer to it across
  // suspensions.
  const auto workspace = *req.extensions.get<Workspace>();
  const db::Pool& pool = state.db.pool();
  // The check and the start under the workspace's start lock, as for an agent.
  auto locking = state.containers->start_locks().lock(workspace.id);
  // Has to stay a named local: it is held until the coroutine returns, which covers the start as
  // well as the check. Without it two requests could both see an idle workspace and both start a
  // script.
  auto start_lock = co_await std::move(locking);
  // Dev servers are left out of the count, so a running one does not hold back a script.
  auto checking = blocking([&] { return ExecutionProcess::has_running_non_dev_server_processes(pool, workspace.id); });
  auto busy = co_await std::move(checking);
  if (!busy) co_return ApiError(std::move(busy.error())).into_response();
  // A refusal is an ordinary answer with status 200 and success false, not an ApiError.
  if (*busy) co_return refused_with(RunScriptError::process_already_running());

  // Comes after the busy check, so a busy workspace is refused before its directory is looked at.
  // Only the error matters here; the directory itself is not used.
  auto ensuring = ensure_workspace_dir(state, workspace);
  if (auto dir = co_await std::move(ensuring); !dir) co_return dir.error().into_response();

  struct Loaded {
    WorkspaceScope scope;
    std::vector<Repo> repos;
  };
  // Both reads share one trip to the blocking pool. The scope is needed only for the event at the
  // end, but loading it now makes a missing task or project fail the request before any script has
  // run.
  auto loading = blocking([&]() -> std::expected<Loaded, DbError> {
    auto scope = load_scope(pool, workspace);
    if (!scope) return std::unexpected(std::move(scope.error()));
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
    if (!repos) return std::unexpected(std::move(repos.error()));
    return Loaded{std::move(*scope), std::move(*repos)};
  });
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return ApiError(std::move(loaded.error())).into_response();
  // One chain covers all repositories, so a single start below is enough: with scripts in alpha,
  // mid and zeta it is alpha, then mid, then zeta. An empty script still counts as set. Checked
  // before a session is looked for, so this refusal leaves no new session behind.
  auto action = route.actions(loaded->repos);
  if (!action) co_return refused_with(RunScriptError::no_script_configured());

  // A session created here has no executor, since no agent belongs to a script run.
  auto opening = blocking([&] { return current_or_new_session(pool, workspace.id, std::nullopt); });
  auto session = co_await std::move(opening);
  if (!session) co_return session.error().into_response();
  auto starting = state.containers->start_execution(workspace, std::move(*session), std::move(*action), route.run_reason);
  auto process = co_await std::move(starting);
  if (!process) co_return ApiError(std::move(process.error())).into_response();
  track_script_event(state, route.event, loaded->scope, workspace);
  co_return ok(std::move(*process));
}

// Only one set of dev servers runs per project: the ones already running in
// any of its workspaces are killed first, failures logged and passed over.
awaitable<void> stop_project_dev_servers(const AppState& state, std::vector<ExecutionProcess> running,
                                         std::string project_id) {
  // One at a time, and each stop is awaited: when this returns, a stop has been tried for every
  // server in the list.
  for (auto& process : running) {
    // Taken before the process is moved into the stop call, because the error line still needs it.
    const auto id = process.id.to_string();
    spdlog::info("Stopping existing dev server {} for project {}", id, project_id);
    auto stopping = state.containers->stop_execution(std::move(process), db::models::ExecutionProcessStatus::killed);
    if (auto stopped = co_await std::move(stopping); !stopped)
      spdlog::error("Failed to stop dev server {}: {}", id, stopped.error().to_string());
  }
}

}  // namespace

// Not a coroutine itself: it hands back the awaitable of run_repo_scripts, so `state` and `req`
// must outlive that.
awaitable<http::Response> run_setup_script(const AppState& state, http::Request& req) {
  return run_repo_scripts(state, req,
                          {&ContainerService::setup_actions_for_repos, ExecutionProcessRunReason::setupscript,
                           "setup_script_executed"});
}

awaitable<http::Response> run_cleanup_script(const AppState& state, http::Request& req) {
  return run_repo_scripts(state, req,
                          {&ContainerService::cleanup_actions_for_repos, ExecutionProcessRunReason::cleanupscript,
                           "cleanup_script_executed"});
}

awaitable<http::Response> run_archive_script(const AppState& state, http::Request& req) {
  return run_repo_scripts(state, req,
                          {&ContainerService::archive_actions_for_repos, ExecutionProcessRunReason::archivescript,
                           "archive_script_executed"});
}

// Replaces the project's dev servers with one process for each repository of this workspace that
// has a dev server script. Unlike the script routes it makes no busy check, so it also works
// beside a running agent.
awaitable<http::Response> start_dev_server(const AppState& state, http::Request& req) {
  const auto workspace = *req.extensions.get<Workspace>();
  const db::Pool& pool = state.db.pool();
  // Loaded first because the lock and the search below go by the project, which the workspace
  // knows only through its task.
  auto loading = blocking([&] { return load_scope(pool, workspace); });
  auto scope = co_await std::move(loading);
  if (!scope) co_return ApiError(std::move(scope.error())).into_response();
  const auto project_id = scope->project.id;

  // Restarts of the project's dev servers one at a time, each seeing the servers the one before started.
  auto locking = state.containers->start_locks().lock(project_id);
  // Keyed by the project, not the workspace, since the stop reaches into the project's other
  // workspaces. Held to the end, so the next request finds all servers started here and can stop
  // them.
  auto restart_lock = co_await std::move(locking);
  auto finding = blocking([&] { return ExecutionProcess::find_running_dev_servers_by_project(pool, project_id); });
  auto running = co_await std::move(finding);
  if (!running) {
    const auto text = running.error().to_string();
    spdlog::error("Failed to find running dev servers for project {}: {}", project_id.to_string(), text);
    co_return ApiError(db::models::WorkspaceError(db::models::WorkspaceError::ValidationError{text})).into_response();
  }
  // Happens before the scripts are looked at: a workspace with no dev server script still stops
  // the project's servers and is then refused.
  auto stopping = stop_project_dev_servers(state, std::move(*running), project_id.to_string());
  co_await std::move(stopping);

  auto reading = blocking([&] { return db::models::WorkspaceRepo::find_repos_for_workspace(pool, workspace.id); });
  auto repos = co_await std::move(reading);
  if (!repos) co_return ApiError(std::move(repos.error())).into_response();
  // Drops only repositories whose script is unset; an empty script stays in the list.
  std::erase_if(*repos, [](const Repo& r) { return !r.dev_server_script; });
  if (repos->empty()) co_return refused("No dev server script configured for any repository in this workspace");

  // The name "dev-server" marks only a session created here. A workspace that already has one,
  // such as an agent's, keeps it with its own executor.
  auto opening = blocking([&] { return current_or_new_session(pool, workspace.id, "dev-server"); });
  auto session = co_await std::move(opening);
  if (!session) co_return session.error().into_response();
  std::vector<ExecutionProcess> started;
  // Separate processes rather than a chain: a dev server runs until it is stopped, so a second one
  // chained behind it would wait for that. The answer lists them in the order of the repositories.
  for (const auto& repo : *repos) {
    executors::ExecutorAction action(executors::ScriptRequest{.script = *repo.dev_server_script,
                                                              .language = executors::ScriptRequestLanguage::Bash,
                                                              .context = executors::ScriptContext::DevServer,
                                                              .working_dir = repo.name});
    // Servers already started for earlier repositories keep running when a later one fails.
    auto starting =
        state.containers->start_execution(workspace, *session, std::move(action), ExecutionProcessRunReason::devserver);
    // The session is passed without a move above, since each turn of the loop uses it again.
    auto process = co_await std::move(starting);
    if (!process) co_return ApiError(std::move(process.error())).into_response();
    started.push_back(std::move(*process));
  }
  // One event for the request, however many servers it started.
  track_script_event(state, "dev_server_started", *scope, workspace);
  co_return ok(std::move(started));
}

}  // namespace zq::server::routes::task_attempts
