#include "server/routes/task_dependencies.h"

#include "db/models/task_dependency.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/error/api_error.h"
#include "server/routes/handler.h"

namespace zq::server::routes::task_dependencies {

using boost::asio::awaitable;
using db::models::TaskDependency;

struct ListDepsQuery {
  std::optional<std::string> task_id;
  std::optional<std::string> plan_id;
};
BOOST_DESCRIBE_STRUCT(ListDepsQuery, (), (task_id, plan_id))

namespace {

awaitable<http::Response> list_deps(const AppState& state, http::Request& req) {
  auto q = http::query<ListDepsQuery>(req);
  if (!q) co_return std::move(q.error());
  if (!q->task_id && !q->plan_id) co_return ok(std::vector<TaskDependency>{});
  auto op = blocking([&] {
    return q->task_id ? TaskDependency::find_by_task(state.db.pool(), *q->task_id)
                      : TaskDependency::find_by_plan(state.db.pool(), *q->plan_id);
  });
  auto deps = co_await std::move(op);
  if (!deps) co_return ApiError(deps.error()).into_response();
  co_return ok(std::move(*deps));
}

awaitable<http::Response> create_dep(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateTaskDependency>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return TaskDependency::create(state.db.pool(), *body); });
  auto dep = co_await std::move(op);
  if (!dep) co_return ApiError(dep.error()).into_response();
  co_return ok(std::move(*dep));
}

awaitable<http::Response> delete_dep(const AppState& state, http::Request& req) {
  const std::string id(req.param("id").value_or(""));
  auto op = blocking([&] { return TaskDependency::delete_(state.db.pool(), id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(utils::Unit{});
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
