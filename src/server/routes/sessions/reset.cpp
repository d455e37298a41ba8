// Rewinding a session to one of its runs, and handing a conversation over to
// another agent in a new session.
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/sessions/handlers.h"
#include "services/assistant/context_handoff/context_handoff_service.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/container/follow_up.h"
#include "utils/json/response.h"
#include "utils/text/text.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::sessions {

using db::models::Session;
using db::models::Workspace;

// Only process_id is required. A body holding nothing else means a git reset that is not forced,
// since reset_process fills in true for perform_git_reset and false for force_when_dirty.
struct ResetProcessRequest {
  utils::Uuid process_id;
  std::optional<bool> force_when_dirty;
  std::optional<bool> perform_git_reset;
};
// Reflection sees just the members listed here, so a new field has to be added to this list as
// well as to the struct.
BOOST_DESCRIBE_STRUCT(ResetProcessRequest, (), (process_id, force_when_dirty, perform_git_reset))

struct SwitchExecutorRequest {
  // The session whose turns are handed over; it also becomes the parent of the new session.
  utils::Uuid source_session_id;
  utils::Uuid workspace_id;
  executors::ExecutorProfileId target_executor_profile_id;
  std::optional<std::string> additional_prompt;
};
BOOST_DESCRIBE_STRUCT(SwitchExecutorRequest, (),
                      (source_session_id, workspace_id, target_executor_profile_id, additional_prompt))

namespace {

// The hand-off text, then the user's extra instructions when there are any.
std::string switch_prompt(std::string handoff, const std::optional<std::string>& additional_prompt) {
  if (!additional_prompt) return handoff;
  const auto extra = utils::trim_whitespace(*additional_prompt);
  // Text that is blank after trimming counts as absent, so " \n\t " leaves the hand-off without a
  // heading that has nothing under it.
  if (extra.empty()) return handoff;
  return handoff + "\n\nAdditional instructions from user:\n" + std::string(extra);
}

}  // namespace

// Relies on the session-loading layer having put a Session into the request: the pointer is
// dereferenced unchecked, so the route has to stay under that layer.
awaitable<http::Response> reset_process(const AppState& state, http::Request& req) {
  const auto session_id = req.extensions.get<Session>()->id;
  auto body = http::json_body<ResetProcessRequest>(req);
  if (!body) co_return std::move(body.error());
  // The session id goes along with the run id, so a run that belongs to another session is refused
  // instead of being rewound from here.
  auto resetting = state.containers->reset_session_to_process(
      session_id, body->process_id, body->perform_git_reset.value_or(true), body->force_when_dirty.value_or(false));
  if (auto reset = co_await std::move(resetting); !reset) co_return ApiError(std::move(reset.error())).into_response();
  co_return ok(utils::Unit{});
}

// Sits outside /{session_id}, so both ids come from the body and the workspace is looked up here.
// The session row is created only after the workspace, its container and the hand-off text are all
// in hand; a refusal at one of those steps leaves no empty session behind.
awaitable<http::Response> switch_executor(const AppState& state, http::Request& req) {
  auto body = http::json_body<SwitchExecutorRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& pool = state.db.pool();

  auto loading = blocking([&] { return Workspace::find_by_id(pool, body->workspace_id); });
  auto workspace = co_await std::move(loading);
  if (!workspace) co_return ApiError(std::move(workspace.error())).into_response();
  // The outer check was for a failed query; this one is for a query that worked but found no such
  // workspace.
  if (!*workspace) co_return workspace_not_found().into_response();

  auto ensuring = state.containers->ensure_container_exists(**workspace);
  if (auto dir = co_await std::move(ensuring); !dir) co_return ApiError(std::move(dir.error())).into_response();

  using services::context_handoff::ContextHandoffService;
  auto preparing = ContextHandoffService::prepare_handoff_for_workspace(state.db, body->source_session_id,
                                                                         body->workspace_id);
  auto handoff = co_await std::move(preparing);
  // Whatever stopped the hand-off is reported as a validation error, so the client gets a 400 with
  // the reason, for example when the source has no turns.
  if (!handoff)
    co_return ApiError(db::models::WorkspaceError(db::models::WorkspaceError::ValidationError{
                           "Context handoff failed: " + handoff.error().to_string()}))
        .into_response();
  // Moves just the prompt out; handoff itself has to live on, as the log line at the end reads its
  // previous_executor and turns.
  std::string prompt = switch_prompt(std::move(handoff->prompt), body->additional_prompt);

  const std::string target(executors::to_string(body->target_executor_profile_id.executor));
  // The return type is spelled out because the error and success paths return different types. The
  // captured references stay valid, as the coroutine's frame holds what they refer to while the
  // job is awaited.
  auto opening = blocking([&]() -> std::expected<std::pair<Session, std::vector<db::models::Repo>>, db::DbError> {
    auto session =
        Session::create_with_parent(pool, target, utils::Uuid::new_v4(), body->workspace_id, body->source_session_id);
    if (!session) return std::unexpected(std::move(session.error()));
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, body->workspace_id);
    if (!repos) return std::unexpected(std::move(repos.error()));
    return std::pair{std::move(*session), std::move(*repos)};
  });
  auto opened = co_await std::move(opening);
  if (!opened) co_return ApiError(std::move(opened.error())).into_response();
  const Session& session = opened->first;

  auto cleanup = services::container::ContainerService::cleanup_actions_for_repos(opened->second);
  // An initial request and not a follow-up: the new session has no agent conversation to resume,
  // so the earlier context travels in the prompt alone. The cleanup action is chained behind it,
  // or nullptr when the repositories yield none.
  executors::ExecutorAction action(
      executors::CodingAgentInitialRequest{std::move(prompt), body->target_executor_profile_id,
                                           services::container::agent_working_dir(**workspace)},
      cleanup ? std::make_unique<executors::ExecutorAction>(std::move(*cleanup)) : nullptr);
  auto starting = state.containers->start_execution(**workspace, session, std::move(action),
                                                    db::models::ExecutionProcessRunReason::codingagent);
  auto process = co_await std::move(starting);
  if (!process) co_return ApiError(std::move(process.error())).into_response();

  spdlog::info("Executor switch: session {} ({}) -> session {} ({}), handoff from {} turns",
               body->source_session_id.to_string(), handoff->previous_executor, session.id.to_string(), target,
               handoff->turns);
  co_return ok(std::move(*process));
}

}  // namespace zq::server::routes::sessions
