/*
 * Answers the request that creates an attempt for a task: it reads the body, loads the task, has
 * the starter check the request and prepare the workspace, then hands the start itself to a
 * background job. The check yields a plan that the preparation consumes, so the two run in that
 * order. A step that fails before the hand-over ends the request with its own error reply. The
 * reply carries the workspace as prepared and does not wait for the start to succeed.
 */
#include "db/models/repo.h"
#include "db/models/task.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/requests.h"
#include "services/attempts/task_starter/task_starter.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

using db::DbError;
using namespace db::models;
namespace starter = services::task_starter;

namespace {

// Tests the alternatives of the starter's error one by one. The last return takes whatever is left
// over, so an alternative added to the variant needs its own branch above it.
ApiError attempt_creation_error(starter::TaskStartError e) {
  auto& v = e.value;
  if (auto* db = std::get_if<DbError>(&v)) return ApiError(std::move(*db));
  if (auto* bad = std::get_if<starter::TaskStartError::BadRequest>(&v)) return ApiError::bad_request(bad->text);
  if (auto* wt = std::get_if<starter::TaskStartError::WorktreeCreation>(&v))
    return ApiError::worktree_creation_failed(wt->text);
  if (std::holds_alternative<starter::TaskStartError::RepoNotFound>(v)) return ApiError(RepoError::not_found());
  return ApiError::not_found("Project not found.");  // deleted with its tasks since the task was read
}

// Built outside the handler's coroutine frame: the event it sends holds the
// analytics handles.
starter::StartReporting attempt_start_reporting(const Analytics& analytics, const Workspace& workspace,
                                                const executors::ExecutorProfileId& profile,
                                                std::size_t repository_count) {
  // Copied out into JSON now, so the event no longer depends on the workspace or the profile,
  // which are only borrowed here. A profile without a variant is sent as null.
  nlohmann::ordered_json properties{{"task_id", workspace.task_id.to_string()},
                                    {"variant", profile.variant ? nlohmann::ordered_json(*profile.variant) : nullptr},
                                    {"executor", executors::to_string(profile.executor)},
                                    {"workspace_id", workspace.id.to_string()},
                                    {"repository_count", repository_count}};
  // The lambda is a coroutine, so its captures live in the closure and not in the coroutine frame:
  // the closure has to outlive the run.
  return {starter::log_start_failure,
          [analytics, properties = std::move(properties)](std::optional<std::string>) -> awaitable<void> {
            analytics.track_if_analytics_allowed("task_attempt_started", properties);
            co_return;
          }};
}

}  // namespace

awaitable<http::Response> create_task_attempt(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateTaskAttemptBody>(req);
  if (!body) co_return std::move(body.error());
  auto loading = blocking([&]() -> std::expected<std::optional<Task>, DbError> {
    return Task::find_by_id(state.db.pool(), body->task_id);
  });
  auto task = co_await std::move(loading);
  if (!task) co_return ApiError(std::move(task.error())).into_response();
  // The expected tested above holds a database failure, the optional tested here a lookup that
  // found no row.
  if (!*task) co_return ApiError::not_found("Task not found.").into_response();

  auto checking = starter::check_start(state.containers, (*task)->project_id, body->repos, body->executor_profile_id);
  auto plan = co_await std::move(checking);
  if (!plan) co_return attempt_creation_error(std::move(plan.error())).into_response();

  auto preparing = starter::prepare_workspace(state.containers, **task, body->repos, std::move(*plan));
  auto workspace = co_await std::move(preparing);
  if (!workspace) co_return attempt_creation_error(std::move(workspace.error())).into_response();

  auto executor = co_await boost::asio::this_coro::executor;
  // Comes before the reply is built, because the return below moves the workspace away.
  starter::spawn_start(*state.background, executor, state.containers, *workspace, body->executor_profile_id,
                       attempt_start_reporting(state.analytics, *workspace, body->executor_profile_id,
                                               body->repos.size()));
  spdlog::info("Created attempt for task {} (starting in background)", (*task)->id.to_string());
  co_return ok(std::move(*workspace));
}

}  // namespace zq::server::routes::task_attempts
