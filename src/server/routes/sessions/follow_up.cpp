// Continuing a session's conversation with the user's next message,
// optionally from an earlier run (a retry).
#include "db/models/execution_process.h"
#include "db/models/scratch.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/sessions/handlers.h"
#include "services/attempts/container/execution_start.h"
#include "services/attempts/container/follow_up.h"
#include "utils/json/record.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::sessions {

using db::models::Session;
using db::models::Workspace;
using services::container::ContainerError;

// Without `retry_process_id` this is a plain follow-up, and the two flags after it are not looked
// at. In a retry, a missing `perform_git_reset` counts as true and a missing `force_when_dirty` as
// false.
struct CreateFollowUpAttempt {
  std::string prompt;
  executors::ExecutorProfileId executor_profile_id;
  std::optional<utils::Uuid> retry_process_id;
  std::optional<bool> force_when_dirty;
  std::optional<bool> perform_git_reset;
};
// Reflection sees just the members named here, so a new field has to be added to this list as
// well.
BOOST_DESCRIBE_STRUCT(CreateFollowUpAttempt, (),
                      (prompt, executor_profile_id, retry_process_id, force_when_dirty, perform_git_reset))

namespace {

// The executor mismatch keeps its own answer (409); any other failure is the container's (500).
ApiError follow_up_error(ContainerError e) {
  // `e` is the function's own copy, so the inner error can be moved out of it. The other branch
  // still hands on the whole value.
  if (auto* session = std::get_if<db::models::SessionError>(&e.value)) return ApiError(std::move(*session));
  return ApiError(std::move(e));
}

}  // namespace

// The refusals come first, then the steps that change something: the executor is recorded, a retry
// rewinds, the run starts, and the draft goes last. The closures capture locals by reference,
// which holds because each is awaited before the coroutine moves on.
awaitable<http::Response> follow_up(const AppState& state, http::Request& req) {
  // Dereferenced without a check, so the route must sit behind the layer that loads the session.
  Session session = *req.extensions.get<Session>();
  auto body = http::json_body<CreateFollowUpAttempt>(req);
  if (!body) co_return std::move(body.error());
  const auto& pool = state.db.pool();

  auto loading = blocking([&] { return Workspace::find_by_id(pool, session.workspace_id); });
  auto workspace = co_await std::move(loading);
  if (!workspace) co_return ApiError(std::move(workspace.error())).into_response();
  // Two levels: the outer value tells a failed query, the inner one a workspace that does not
  // exist.
  if (!*workspace) co_return workspace_not_found().into_response();
  spdlog::info("Follow-up in workspace {}", utils::json::to_json(**workspace));

  // Decided under the workspace's start lock, held until the new run is
  // recorded: concurrent follow-ups start at most one agent in the worktree.
  // Waiting for the running one is the queue's job.
  auto locking = state.containers->start_locks().lock((*workspace)->id);
  // Not read again, but it must stay a named local: a temporary would release the lock at the end
  // of this statement, before the check for a running process.
  auto start_lock = co_await std::move(locking);
  auto probing = blocking(
      [&] { return db::models::ExecutionProcess::has_running_non_dev_server_processes(pool, (*workspace)->id); });
  auto busy = co_await std::move(probing);
  if (!busy) co_return ApiError(std::move(busy.error())).into_response();
  if (*busy) co_return process_already_running();

  auto ensuring = state.containers->ensure_container_exists(**workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return ApiError(std::move(dir.error())).into_response();

  // Comes before the reset below, so a request for the wrong agent is refused while the later runs
  // and the worktree are still as they were.
  auto checking = blocking([&] {
    return services::container::check_and_record_follow_up_executor(pool, session, body->executor_profile_id);
  });
  if (auto checked = co_await std::move(checking); !checked)
    co_return follow_up_error(std::move(checked.error())).into_response();

  // The reset precedes the building of the action, which thus works from the history that is left
  // once the retried run has been dropped.
  if (body->retry_process_id) {
    auto resetting = state.containers->reset_session_to_process(session.id, *body->retry_process_id,
                                                                body->perform_git_reset.value_or(true),
                                                                body->force_when_dirty.value_or(false));
    if (auto reset = co_await std::move(resetting); !reset) co_return ApiError(std::move(reset.error())).into_response();
  }

  // A retry cuts the conversation back to its resume point. A plain follow-up resumes it whole
  // unless the context had overflowed.
  const auto truncation = body->retry_process_id ? services::container::FollowUpTruncation::to_resume_point
                                                 : services::container::FollowUpTruncation::after_context_overflow;
  auto building = blocking([&] {
    return services::container::build_follow_up_action(pool, session, **workspace, body->prompt,
                                                       body->executor_profile_id, truncation);
  });
  auto action = co_await std::move(building);
  if (!action) co_return ApiError(std::move(action.error())).into_response();

  // The directory made sure of above stands: the start lock is still held.
  auto starting = services::container::start_execution_in_container(
      *state.containers, **workspace, std::move(*dir), session, std::move(*action),
      db::models::ExecutionProcessRunReason::codingagent);
  auto process = co_await std::move(starting);
  if (!process) co_return ApiError(std::move(process.error())).into_response();

  // The draft is deleted once its message has started a run, so any earlier return leaves it for
  // another try. A failed deletion is just logged: the run is already going, and an error answer
  // would hide that.
  auto deleting = blocking(
      [&] { return db::models::Scratch::delete_(pool, session.id, db::models::ScratchType::DRAFT_FOLLOW_UP); });
  if (auto deleted = co_await std::move(deleting); !deleted)
    spdlog::debug("Failed to delete draft follow-up scratch for session {}: {}", session.id.to_string(),
                  deleted.error().to_string());
  co_return ok(std::move(*process));
}

}  // namespace zq::server::routes::sessions
