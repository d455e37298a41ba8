/*
 * Serves the task routes: listing, searching, counting, streaming, creating, updating and
 * deleting. Database work runs through blocking(), while container work, analytics and skill hooks
 * follow on the coroutine once the rows are written. Routes under one task id get their Task from
 * the loader middleware, which router() puts in front of them alone. Create-and-start is the
 * longest path: check, store, prepare the workspace, start in the background, then read the task
 * again. Hooks and agent starts go to the shared background group so that they can outlive the
 * request.
 */
#include "server/routes/tasks.h"

#include "db/models/image.h"
#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/http/websocket.h"
#include "server/middleware/model_loaders.h"
#include "server/reply.h"
#include "server/routes/events.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/requests.h"
#include "server/routes/task_hooks.h"
#include "services/attempts/container/task_deletion.h"
#include "services/attempts/task_starter/task_starter.h"
#include "utils/async/runtime.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::tasks {

using boost::asio::awaitable;
using db::DbError;
using namespace db::models;

// Shared by the list and the stream. The list takes either filter or none, while the stream
// insists on project_id and does not look at assistant_id.
struct TaskQuery {
  std::optional<utils::Uuid> project_id;
  std::optional<std::string> assistant_id;
};
// Reflection sees only the members listed here; a new filter must be added to the list too.
BOOST_DESCRIBE_STRUCT(TaskQuery, (), (project_id, assistant_id))

struct TaskSearchQuery {
  std::optional<std::string> search;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};
BOOST_DESCRIBE_STRUCT(TaskSearchQuery, (), (search, limit, offset))

using task_attempts::CreateAndStartTaskRequest;

namespace {

constexpr std::int64_t kDefaultSearchLimit = 20;

// update_task asks this of the old and the new status to notice the moment a task becomes
// finished.
bool is_finished(TaskStatus s) { return s == TaskStatus::done || s == TaskStatus::cancelled; }

// A database error keeps its own mapping to a reply; every other workspace error is reported as
// internal, with its text.
ApiError workspace_error(WorkspaceError e) {
  if (auto* db = std::get_if<DbError>(&e.value)) return ApiError(std::move(*db));
  return ApiError::internal(e.to_string());
}

awaitable<http::Response> get_tasks(const AppState& state, http::Request& req) {
  auto q = http::query<TaskQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto& pool = state.db.pool();
  auto op = blocking([&]() -> std::expected<std::vector<TaskWithAttemptStatus>, DbError> {
    // The first filter present decides: assistant_id before project_id, and all tasks when neither
    // is given. The filters are not combined.
    if (q->assistant_id) return Task::find_by_assistant_id_with_attempt_status(pool, *q->assistant_id);
    if (q->project_id) return Task::find_by_project_id_with_attempt_status(pool, *q->project_id);
    return Task::find_all_with_attempt_status(pool);
  });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> search_tasks(const AppState& state, http::Request& req) {
  auto q = http::query<TaskSearchQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] {
    // A request without parameters gets the first 20 matches: limit 20, offset 0.
    return Task::search(state.db.pool(), q->search, q->limit.value_or(kDefaultSearchLimit), q->offset.value_or(0));
  });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_task_counts(const AppState& state, http::Request&) {
  auto op = blocking([&] { return Task::count_active(state.db.pool()); });
  auto counts = co_await std::move(op);
  if (!counts) co_return ApiError(counts.error()).into_response();
  co_return ok(*counts);
}

// Runs after stream_tasks_ws has returned, so it owns the socket and the feed through shared
// pointers and takes the id by value.
awaitable<void> handle_tasks_ws(std::shared_ptr<http::WebSocket> socket,
                                std::shared_ptr<const services::events::EventService> feed, utils::Uuid project_id,
                                std::chrono::milliseconds heartbeat) {
  auto opening = feed->stream_tasks_raw(project_id);
  auto stream = co_await std::move(opening);
  co_await events::serve_list_socket(std::move(socket), std::move(stream), "tasks", heartbeat);
}

awaitable<http::Response> stream_tasks_ws(const AppState& state, http::Request& req) {
  // The upgrade is checked before the query, so a plain HTTP request is refused for that reason
  // first.
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  auto q = http::query<TaskQuery>(req);
  if (!q) co_return std::move(q.error());
  if (!q->project_id)
    co_return ApiError::bad_request("project_id is required for WebSocket stream").into_response();
  // Captures copies and no reference to q or req, because the callback runs when the handler's
  // frame may be gone.
  co_return http::upgrade([feed = state.events, project_id = *q->project_id,
                           heartbeat = state.live.ws_heartbeat](std::shared_ptr<http::WebSocket> socket) {
    return handle_tasks_ws(std::move(socket), feed, project_id, heartbeat);
  });
}

awaitable<http::Response> get_task(const AppState&, http::Request& req) {
  // The dereference relies on load_task_middleware having stored the task; the route must stay
  // behind that layer.
  co_return ok(*req.extensions.get<Task>());
}

awaitable<http::Response> create_task(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateTask>(req);
  if (!body) co_return std::move(body.error());
  // Chosen before the insert, so the row and its image links can use the same id within one
  // blocking call.
  const auto id = utils::Uuid::new_v4();
  spdlog::debug("Creating task '{}' in project {}", body->title, body->project_id.to_string());
  const auto& pool = state.db.pool();
  auto op = blocking([&]() -> std::expected<Task, ApiError> {
    // Looked up first so that an unknown project is answered as a bad request and not as a failed
    // constraint.
    auto project = Project::find_by_id(pool, body->project_id);
    if (!project) return std::unexpected(project.error());
    if (!*project) return std::unexpected(ApiError::bad_request("Project not found"));
    auto task = Task::create(pool, *body, id);
    if (!task) return std::unexpected(task.error());
    // Without image_ids no link is touched. An error while linking becomes the answer of the whole
    // request.
    if (body->image_ids)
      if (auto linked = Image::associate_with_task(pool, id, *body->image_ids); !linked)
        return std::unexpected(linked.error());
    return std::move(*task);
  });
  auto task = co_await std::move(op);
  if (!task) co_return task.error().into_response();

  // Reached only after the row is stored, so a refused request is neither counted nor announced.
  state.analytics.track_if_analytics_allowed("task_created", {{"task_id", task->id.to_string()},
                                                              {"project_id", task->project_id.to_string()},
                                                              {"has_description", task->description.has_value()},
                                                              {"has_images", body->image_ids.has_value()}});
  auto executor = co_await boost::asio::this_coro::executor;
  // The JSON is built from *task here, before the last line moves the task into the reply.
  spawn_task_hook(*state.background, executor, state.skill_host, "task_created", task_to_hook_json(*task));
  co_return ok(std::move(*task));
}

// The task as the board shows it right after create-and-start.
TaskWithAttemptStatus started_task(Task task, executors::BaseCodingAgent agent) {
  // Only the executor is filled in on top of the task's own fields; the attempt status fields keep
  // their defaults.
  TaskWithAttemptStatus out;
  static_cast<Task&>(out) = std::move(task);
  out.executor = std::string(executors::to_string(agent));
  return out;
}

// Here a missing project or repository is the caller's mistake.
ApiError task_start_error(services::task_starter::TaskStartError e) {
  using Error = services::task_starter::TaskStartError;
  // Tried from the most specific kind down. Database and worktree failures keep their own replies,
  // and whatever is left becomes a bad request with the error's text.
  auto& v = e.value;
  if (auto* db = std::get_if<DbError>(&v)) return ApiError(std::move(*db));
  if (auto* wt = std::get_if<Error::WorktreeCreation>(&v)) return ApiError::worktree_creation_failed(wt->text);
  if (auto* bad = std::get_if<Error::BadRequest>(&v)) return ApiError::bad_request(bad->text);
  return ApiError::bad_request(e.to_string());  // "Project not found", "Repository not found"
}

// Built outside the handler's coroutine frame: the event holds the analytics handles.
services::task_starter::StartReporting task_start_reporting(const Analytics& analytics,
                                                            const db::models::Workspace& workspace,
                                                            const executors::ExecutorProfileId& profile) {
  // Built now from the workspace, as the callback below runs later and must not refer back to it.
  nlohmann::ordered_json properties{{"task_id", workspace.task_id.to_string()},
                                    {"executor", executors::to_string(profile.executor)},
                                    {"variant", profile.variant ? nlohmann::ordered_json(*profile.variant) : nullptr},
                                    {"workspace_id", workspace.id.to_string()}};
  // The first callback logs a failed start; the second records the event and ignores the text it
  // is given. A coroutine lambda reads its captures from the lambda object, so the StartReporting
  // must live until the callback has finished.
  return {services::task_starter::log_start_failure,
          [analytics, properties = std::move(properties)](std::optional<std::string>) -> awaitable<void> {
            analytics.track_if_analytics_allowed("task_attempt_started", properties);
            co_return;
          }};
}

awaitable<http::Response> create_task_and_start(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateAndStartTaskRequest>(req);
  if (!body) co_return std::move(body.error());
  // Whatever can be refused is refused before the task is written, so a retried request makes no duplicates.
  auto checking = services::task_starter::check_start(state.containers, body->task.project_id, body->repos,
                                                      body->executor_profile_id);
  auto plan = co_await std::move(checking);
  // A refusal here leaves nothing behind, since no row has been written yet.
  if (!plan) co_return task_start_error(std::move(plan.error())).into_response();

  // A copy, because the schedule fields below are set by the server and the body is still needed
  // for the start.
  CreateTask record = body->task;
  // Strictly later than now. With a planned time of 10:00, a request at 09:00 is scheduled and one
  // at 10:00 or after starts at once.
  const bool scheduled = record.planned_time && *record.planned_time > utils::now_utc();
  // Stores the agent profile and repositories with the task, so that a later run knows what to
  // start. A future time gives "pending"; a recurrence rule without a future time gives "idle",
  // and that task also starts now.
  if (record.recurrence_rule || scheduled) {
    record.schedule_executor_profile = utils::json::to_json(body->executor_profile_id);
    record.schedule_repos_json = utils::json::to_json(body->repos);
    record.schedule_status = scheduled ? "pending" : "idle";
  }
  const auto id = utils::Uuid::new_v4();
  const auto& pool = state.db.pool();
  // Stores record, not body->task, since only record carries the schedule fields.
  auto storing = blocking([&]() -> std::expected<Task, DbError> {
    auto task = Task::create(pool, record, id);
    if (!task) return task;
    if (record.image_ids)
      if (auto linked = Image::associate_with_task(pool, id, *record.image_ids); !linked)
        return std::unexpected(linked.error());
    return task;
  });
  auto task = co_await std::move(storing);
  if (!task) co_return ApiError(std::move(task.error())).into_response();
  state.analytics.track_if_analytics_allowed("task_created", {{"task_id", task->id.to_string()},
                                                              {"project_id", task->project_id.to_string()},
                                                              {"has_description", task->description.has_value()},
                                                              {"has_images", body->task.image_ids.has_value()},
                                                              {"scheduled", scheduled}});
  // A scheduled task stops here: no workspace is prepared and the checked plan is dropped. The
  // reply still names the chosen executor.
  if (scheduled) {
    spdlog::info("Task {} scheduled for future start at {}", id.to_string(), utils::format_rfc3339(*record.planned_time));
    co_return ok(started_task(std::move(*task), body->executor_profile_id.executor));
  }

  // Awaited, so an error in preparing the workspace reaches the client. Only the start itself,
  // below, goes to the background.
  auto preparing = services::task_starter::prepare_workspace(state.containers, *task, body->repos, std::move(*plan));
  auto workspace = co_await std::move(preparing);
  if (!workspace) co_return task_start_error(std::move(workspace.error())).into_response();
  auto executor = co_await boost::asio::this_coro::executor;
  // The start continues after the reply. Its failures go to the reporting callbacks and no longer
  // to this request.
  services::task_starter::spawn_start(*state.background, executor, state.containers, *workspace, body->executor_profile_id,
                                      task_start_reporting(state.analytics, *workspace, body->executor_profile_id));

  // The copy from the insert may be out of date after the workspace was prepared, so the reply is
  // built from a fresh read.
  auto rereading = blocking([&]() -> std::expected<Task, DbError> {
    auto again = Task::find_by_id(pool, id);
    if (!again) return std::unexpected(again.error());
    if (!*again) return std::unexpected(DbError::row_not_found());  // deleted meanwhile
    return std::move(**again);
  });
  auto current = co_await std::move(rereading);
  if (!current) co_return ApiError(std::move(current.error())).into_response();
  spdlog::info("Created attempt for task {} (starting in background)", id.to_string());
  co_return ok(started_task(std::move(*current), body->executor_profile_id.executor));
}

// Best effort: if the list cannot be read nothing is archived, and one failed workspace is logged
// without stopping the others. Pinned workspaces stay as they are even when their task is
// finished.
awaitable<void> archive_finished_task_workspaces(const AppState& state, const utils::Uuid& task_id) {
  auto op = blocking([&] { return Workspace::fetch_all(state.db.pool(), task_id); });
  auto workspaces = co_await std::move(op);
  if (!workspaces) co_return;
  for (const auto& ws : *workspaces) {
    if (ws.archived || ws.pinned) continue;
    auto archiving = state.containers->archive_workspace(ws.id);
    auto archived = co_await std::move(archiving);
    if (!archived)
      spdlog::error("Failed to archive workspace {} on task completion: {}", ws.id.to_string(),
                    archived.error().to_string());
  }
}

awaitable<http::Response> update_task(const AppState& state, http::Request& req) {
  // A copy of the task as it was loaded. Its fields fill the gaps in the request, and its status
  // is needed as the previous one after the update.
  const Task existing = *req.extensions.get<Task>();
  auto body = http::json_body<UpdateTask>(req);
  if (!body) co_return std::move(body.error());

  std::optional<std::string> description = existing.description;
  if (body->description) {
    // An absent description keeps the stored one and a blank one clears it. " \n" becomes no
    // description, while " a " is stored as sent, spaces included.
    bool blank = body->description->find_first_not_of(" \t\n\r\f\v") == std::string::npos;
    description = blank ? std::nullopt : body->description;
  }
  // The status that will hold after the update, used again below to detect the change even when
  // the request did not name one.
  const TaskStatus status = body->status.value_or(existing.status);
  const auto& pool = state.db.pool();
  auto op = blocking([&]() -> std::expected<Task, DbError> {
    // Writes every column, so each field missing from the request is filled from the loaded task;
    // otherwise a request that changes only the title would erase the rest.
    auto task = Task::update(pool, existing.id, existing.project_id, body->title.value_or(existing.title), description,
                             status, body->parent_workspace_id ? body->parent_workspace_id : existing.parent_workspace_id,
                             body->planned_date ? body->planned_date : existing.planned_date,
                             body->planned_time ? body->planned_time : existing.planned_time,
                             body->recurrence_rule ? body->recurrence_rule : existing.recurrence_rule,
                             body->schedule_executor_profile ? body->schedule_executor_profile
                                                             : existing.schedule_executor_profile,
                             body->schedule_repos_json ? body->schedule_repos_json : existing.schedule_repos_json,
                             body->schedule_status ? body->schedule_status : existing.schedule_status);
    if (!task) return task;
    // A given list replaces the links: the old ones are deleted first, then the new ones added. An
    // empty list therefore leaves the task without images, and an absent one changes nothing.
    if (body->image_ids) {
      if (auto cleared = Image::delete_task_associations(pool, existing.id); !cleared)
        return std::unexpected(cleared.error());
      if (auto linked = Image::associate_with_task(pool, existing.id, *body->image_ids); !linked)
        return std::unexpected(linked.error());
    }
    return task;
  });
  auto task = co_await std::move(op);
  if (!task && task.error().kind() == db::DbErrorKind::RowNotFound)
    co_return ApiError::not_found("Task not found.").into_response();  // deleted since it was loaded
  if (!task) co_return ApiError(task.error()).into_response();

  // Only the step into a finished status counts. From inreview to done archives the workspaces;
  // from done to cancelled does not. It is awaited, so the reply comes after the archiving.
  if (is_finished(status) && !is_finished(existing.status)) co_await archive_finished_task_workspaces(state, task->id);
  // Runs after the update and gets both the old and the new status, so it can judge the change and
  // not just the result.
  auto next = state.recurrence->maybe_create_next_occurrence(pool, *task, existing.status, status);
  co_await std::move(next);
  auto executor = co_await boost::asio::this_coro::executor;
  // previousStatus is sent even when the status did not change, so a skill has to compare the two.
  spawn_task_hook(*state.background, executor, state.skill_host, "task_updated", task_to_hook_json(*task, existing.status));
  co_return ok(std::move(*task));
}

awaitable<http::Response> delete_task(const AppState& state, http::Request& req) {
  // A copy, because the hook and the analytics below still describe the task after its row is
  // deleted.
  const Task task = *req.extensions.get<Task>();
  auto deleting = services::container::delete_task_and_its_runs(state.containers, *state.background, task);
  auto deleted = co_await std::move(deleting);
  // Hook and analytics follow only a successful deletion.
  if (!deleted) co_return workspace_error(std::move(deleted.error())).into_response();

  auto executor = co_await boost::asio::this_coro::executor;
  spawn_task_hook(*state.background, executor, state.skill_host, "task_deleted", task_to_hook_json(task));
  state.analytics.track_if_analytics_allowed("task_deleted", {{"task_id", task.id.to_string()},
                                                              {"project_id", task.project_id.to_string()},
                                                              {"attempt_count", deleted->attempts}});
  // Answers 202 and not 200: the deletion was also given the background group, so work may go on
  // after the reply.
  co_return http::Response::json(202, utils::json::to_json(utils::ApiResponse<utils::Unit>::success()));
}

}  // namespace

// Builds the tree from the inside out: the routes of one task, then the collection, then the
// /tasks prefix.
http::Router router(const AppState& state) {
  http::Router one;
  one.get("/", bind<get_task>(state)).put("/", bind<update_task>(state)).del("/", bind<delete_task>(state));
  // The loader belongs to this inner router alone, so the list, search and stream routes run
  // without a task. A handler that reads Task from the request extensions has to be added here.
  one.layer(middleware::load_task_middleware(state.db));

  http::Router tasks;
  tasks.get("/", bind<get_tasks>(state))
      .post("/", bind<create_task>(state))
      .post("/create-and-start", bind<create_task_and_start>(state))
      .get("/search", bind<search_tasks>(state))
      .get("/counts", bind<get_task_counts>(state))
      .get("/stream/ws", bind<stream_tasks_ws>(state))
      .nest("/{task_id}", std::move(one));

  http::Router r;
  r.nest("/tasks", std::move(tasks));
  return r;
}

}  // namespace zq::server::routes::tasks
