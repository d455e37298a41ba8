// The agent and GitHub CLI set-up routes: the set-up scripts start as a
// setup-script run of the workspace's current session and the routes answer
// without waiting for them.
#include "db/models/execution_process.h"
#include "executors/profiles/executor_configs.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/requests.h"
#include "server/routes/task_attempts/run_session.h"
#include "server/routes/task_attempts/setup_actions.h"
#include "server/routes/task_attempts/workspace_base.h"
#include "services/attempts/container/container_service.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

namespace {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::Workspace;
using executors::ExecutorAction;

// The reply of the agent set-up: an empty object.
struct RunAgentSetupResponse {};
BOOST_DESCRIBE_STRUCT(RunAgentSetupResponse, (), ())

struct SetupStart {
  ExecutorAction action;
  std::string session_executor;  // for a workspace that has no session yet
};

// Runs three steps in order: the workspace directory is ensured, a session is found or made, then
// the execution starts. The first failure is returned and the steps after it don't run, so a
// directory error leaves no new session behind. Success means the run was started, not that its
// script has ended.
awaitable<std::expected<ExecutionProcess, ApiError>> start_setup(const AppState& state, Workspace workspace,
                                                                 SetupStart setup) {
  auto ensuring = ensure_workspace_dir(state, workspace);
  if (auto dir = co_await std::move(ensuring); !dir) co_return std::unexpected(std::move(dir.error()));
  // The lambda holds references into this coroutine's frame, which lives on while the call is
  // awaited. The workspace and the set-up must therefore stay unmoved until the session is known;
  // both are given away only in the next step.
  auto opening = blocking([&] { return current_or_new_session(state.db.pool(), workspace.id, setup.session_executor); });
  auto session = co_await std::move(opening);
  if (!session) co_return std::unexpected(std::move(session.error()));
  auto starting = state.containers->start_execution(std::move(workspace), std::move(*session), std::move(setup.action),
                                                    ExecutionProcessRunReason::setupscript);
  auto process = co_await std::move(starting);
  if (!process) co_return std::unexpected(ApiError(std::move(process.error())));
  co_return std::move(*process);
}

// The agent's stored chain of its latest run, to run again after the set-up.
std::expected<std::optional<ExecutorAction>, ApiError> latest_agent_chain(const db::Pool& pool,
                                                                         const utils::Uuid& workspace_id) {
  auto latest =
      ExecutionProcess::find_latest_by_workspace_and_run_reason(pool, workspace_id, ExecutionProcessRunReason::codingagent);
  if (!latest) return std::unexpected(ApiError(std::move(latest.error())));
  // No earlier agent run is an ordinary result, not an error: the caller then starts the set-up
  // with nothing appended.
  if (!*latest) return std::nullopt;
  auto action = (*latest)->get_executor_action();
  // A stored action that can't be read ends the request rather than counting as "no earlier run",
  // which would silently drop the agent's request.
  if (!action)
    return std::unexpected(ApiError(db::models::WorkspaceError(db::models::WorkspaceError::ValidationError{
        "Executor action is not a valid ExecutorAction JSON object"})));
  return **action;
}

// Only a missing "brew" becomes BrewMissing. Another missing program, say "curl", falls through to
// Other with the error's own text.
GhCliSetupError gh_cli_refusal(const executors::ExecutorError& e) {
  using Kind = executors::ExecutorError::Kind;
  if (e.kind == Kind::ExecutableNotFound && e.text == "brew") return gh_cli_setup_error::BrewMissing{};
  if (e.kind == Kind::SetupHelperNotSupported) return gh_cli_setup_error::SetupHelperNotSupported{};
  return gh_cli_setup_error::Other{e.to_string()};
}

}  // namespace

awaitable<http::Response> run_agent_setup(const AppState& state, http::Request& req) {
  // The pointer is dereferenced unchecked, so the Workspace must already be among the request's
  // extensions when this handler runs.
  const auto workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<RunAgentSetupRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto profile = body->executor_profile_id;
  auto agent = executors::ExecutorConfigs::get_cached().get_coding_agent_or_default(profile);
  const auto base = agent.base_agent();
  // Checked before the database is read or a script is built, so an unsupported agent leaves no
  // trace.
  if (base != executors::BaseCodingAgent::CODEX && base != executors::BaseCodingAgent::CURSOR_AGENT)
    co_return ApiError(executors::ExecutorError::setup_helper_not_supported()).into_response();

  // Read before the set-up is built: an unreadable stored action ends the request while the user's
  // shell configuration is still untouched.
  auto finding = blocking([&] { return latest_agent_chain(state.db.pool(), workspace.id); });
  auto previous = co_await std::move(finding);
  if (!previous) co_return previous.error().into_response();

  // Each branch below either fills this or returns, so it holds a value wherever it is
  // dereferenced.
  std::optional<ExecutorAction> setup;
  if (base == executors::BaseCodingAgent::CODEX) {
    auto building = codex_setup(std::get<executors::agents::codex::Codex>(agent));
    auto built = co_await std::move(building);
    if (!built) co_return built.error().into_response();
    setup = std::move(*built);
  } else {
    // Built before the PATH line is added, so a refused installer setting doesn't change the
    // user's shell file.
    auto built = cursor_setup(state.setup.cursor_installer);
    if (!built) co_return ApiError(std::move(built.error())).into_response();
    setup = std::move(*built);
    // The login step sets PATH itself: without the line only later shells miss the CLI.
    auto adding = blocking([] { return add_local_bin_to_shell_path(); });
    if (auto added = co_await std::move(adding); !added)
      spdlog::warn("Failed to put ~/.local/bin on the shell's PATH: {}", added.error());
  }
  // The agent's last request runs again once the set-up has succeeded.
  if (*previous) setup = ExecutorAction::append_action(std::move(*setup), std::move(**previous));

  // The name beside the action is used only when the workspace has no session; an existing session
  // is reused.
  auto starting = start_setup(state, workspace,
                              {std::move(*setup), base == executors::BaseCodingAgent::CODEX ? "codex" : "cursor"});
  if (auto started = co_await std::move(starting); !started) co_return started.error().into_response();
  // Reached only after a successful start, so the event counts set-ups started, whatever their
  // scripts do later.
  state.analytics.track_if_analytics_allowed(
      "agent_setup_script_executed",
      {{"executor_profile_id", executors::to_string(profile)}, {"workspace_id", workspace.id.to_string()}});
  co_return ok(RunAgentSetupResponse{});
}

awaitable<http::Response> gh_cli_setup_handler(const AppState& state, http::Request& req) {
  const auto workspace = *req.extensions.get<Workspace>();
  auto building = gh_cli_setup(state.find_executable);
  auto setup = co_await std::move(building);
  // This refusal is a typed error for the client, sent through refused_with, while a failed start
  // below answers as an ApiError.
  if (!setup) co_return refused_with(gh_cli_refusal(setup.error()));
  auto starting = start_setup(state, workspace, {std::move(*setup), "gh-cli"});
  auto process = co_await std::move(starting);
  if (!process) co_return process.error().into_response();
  state.analytics.track_if_analytics_allowed("gh_cli_setup_executed", {{"workspace_id", workspace.id.to_string()}});
  co_return ok(std::move(*process));
}

}  // namespace zq::server::routes::task_attempts
