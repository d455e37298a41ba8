/*
 * Serves listing, creating and deleting the edges between tasks. Each handler reads its input on
 * the coroutine, runs the database work through blocking() and turns the result into a reply or an
 * ApiError. Creating goes through create_checked, which looks up both tasks before the insert and
 * then translates the constraint errors that can still occur. No state is kept between requests
 * apart from the shared AppState.
 */
#include "server/routes/task_dependencies.h"

#include "db/models/task.h"
#include "db/models/task_dependency.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/error/api_error.h"
#include "server/routes/handler.h"

namespace zq::server::routes::task_dependencies {

using boost::asio::awaitable;
using db::models::TaskDependency;

// Both filters are optional; when both are given, task_id wins and plan_id is ignored.
struct ListDepsQuery {
  std::optional<std::string> task_id;
  std::optional<std::string> plan_id;
};
// Reflection sees only the members listed here, so a new filter has to be added to the list as
// well.
BOOST_DESCRIBE_STRUCT(ListDepsQuery, (), (task_id, plan_id))

namespace {

awaitable<http::Response> list_deps(const AppState& state, http::Request& req) {
  auto q = http::query<ListDepsQuery>(req);
  if (!q) co_return std::move(q.error());
  // Without a filter the answer is an empty list, not the whole table.
  if (!q->task_id && !q->plan_id) co_return ok(std::vector<TaskDependency>{});
  // The lambda borrows q and state by reference. That holds because the handler awaits the
  // operation before its frame ends.
  auto op = blocking([&] {
    return q->task_id ? TaskDependency::find_by_task(state.db.pool(), *q->task_id)
                      : TaskDependency::find_by_plan(state.db.pool(), *q->plan_id);
  });
  auto deps = co_await std::move(op);
  if (!deps) co_return ApiError(deps.error()).into_response();
  co_return ok(std::move(*deps));
}

// The task a dependency names, which must exist.
std::expected<utils::Uuid, ApiError> existing_task(const db::Pool& pool, const std::string& text) {
  // Text that is no UUID gets the same message as an unknown id, so the client handles one case. A
  // database failure is passed on as itself.
  auto id = utils::Uuid::parse(text);
  if (!id) return std::unexpected(ApiError::bad_request("Task not found: " + text));
  auto task = db::models::Task::find_by_id(pool, *id);
  if (!task) return std::unexpected(task.error());
  if (!*task) return std::unexpected(ApiError::bad_request("Task not found: " + text));
  return *id;
}

// The edge as the table stores it, after the checks that tell the client
// what is wrong instead of letting a constraint fail as an internal error.
std::expected<TaskDependency, ApiError> create_checked(const db::Pool& pool,
                                                       const db::models::CreateTaskDependency& body) {
  if (body.dependency_type && !db::models::is_dependency_type(*body.dependency_type))
    return std::unexpected(ApiError::bad_request("Unknown dependency_type \"" + *body.dependency_type +
                                                 "\": expected \"blocks\", \"requires\" or \"related\""));
  auto from = existing_task(pool, body.from_task_id);
  if (!from) return std::unexpected(from.error());
  auto to = existing_task(pool, body.to_task_id);
  if (!to) return std::unexpected(to.error());
  // Compares the parsed ids and not the texts, so a difference in spelling does not hide a self
  // reference.
  if (*from == *to) return std::unexpected(ApiError::bad_request("A task cannot depend on itself"));
  // The lookups above and this insert are separate steps, and the table's constraints still have
  // the last word.
  auto dep = TaskDependency::create(pool, body);
  if (dep) return std::move(*dep);
  if (dep.error().is_unique_violation())
    return std::unexpected(ApiError::conflict("This dependency between the two tasks already exists"));
  // The only reference left is the execution plan.
  if (dep.error().is_foreign_key_violation())
    return std::unexpected(ApiError::bad_request("Execution plan not found: " + body.plan_id.value_or("")));
  return std::unexpected(dep.error());
}

awaitable<http::Response> create_dep(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateTaskDependency>(req);
  if (!body) co_return std::move(body.error());
  // The checks query the database too, so they run inside the blocking call together with the
  // insert.
  auto op = blocking([&] { return create_checked(state.db.pool(), *body); });
  auto dep = co_await std::move(op);
  if (!dep) co_return dep.error().into_response();
  co_return ok(std::move(*dep));
}

awaitable<http::Response> delete_dep(const AppState& state, http::Request& req) {
  const std::string id(req.param("id").value_or(""));
  // The id goes to the model as text, without a UUID check here.
  auto op = blocking([&] { return TaskDependency::delete_(state.db.pool(), id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  // The count, 0 for an unknown id: the assistant's removal tool reports it.
  co_return ok(*deleted);
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/task-dependencies", bind<list_deps>(state))
      .post("/task-dependencies", bind<create_dep>(state))
      .del("/task-dependencies/{id}", bind<delete_dep>(state));
  return r;
}

}  // namespace zq::server::routes::task_dependencies
