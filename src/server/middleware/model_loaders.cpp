/*
 * Turns the id in a route's path into a database record before the handler runs. The public
 * loaders only pick a record type and its two log texts; the template in the header runs the
 * shared flow and calls back into the detail helpers here for the id, the 404 and the 500. The
 * wildcard loader has its own flow, because its routes carry two parameters and it logs nothing.
 */
#include "server/middleware/model_loaders.h"

#include "db/models/execution_process.h"
#include "db/models/project.h"
#include "db/models/session.h"
#include "db/models/tag.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "server/http/extract.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace zq::server::middleware {

namespace detail {

std::expected<utils::Uuid, http::Response> loader_id(const http::Request& req) {
  if (req.params.size() != 1)
    return std::unexpected(http::Response::text(
        400, fmt::format("Wrong number of path arguments. Expected 1 but got {}", req.params.size())));
  // Looks the value up by whatever name the route gave its parameter, so "{tag_id}" and "{id}"
  // both work.
  return http::path_uuid(req, req.params.front().first);
}

http::Response loader_not_found(const LoaderTexts& texts, const utils::Uuid& id) {
  // The text is known only at run time, hence fmt::runtime; a wrong placeholder count would not
  // fail the build.
  spdlog::warn(fmt::runtime(texts.not_found), id.to_string());
  return http::Response::empty(404);
}

http::Response loader_failed(const LoaderTexts& texts, const utils::Uuid& id, const db::DbError& e) {
  spdlog::error(fmt::runtime(texts.failure), id.to_string(), e.to_string());
  return http::Response::empty(500);
}

}  // namespace detail

namespace {

namespace models = db::models;

// The layer keeps `texts` as string views, so callers must pass text that outlives it; the loaders
// below pass literals.
template <class Record>
http::Layer loader(db::DBService db, LoaderTexts texts) {
  return load_record_middleware<Record>(std::move(db), texts, [](const db::Pool& pool, const utils::Uuid& id) {
    return Record::find_by_id(pool, id);
  });
}

}  // namespace

http::Layer load_tag_middleware(db::DBService db) {
  return loader<models::Tag>(std::move(db), {"Tag {} not found", "Failed to fetch tag {}: {}"});
}

http::Layer load_task_middleware(db::DBService db) {
  return loader<models::Task>(std::move(db), {"Task {} not found", "Failed to fetch task {}: {}"});
}

http::Layer load_project_middleware(db::DBService db) {
  return loader<models::Project>(std::move(db), {"Project {} not found", "Failed to fetch project {}: {}"});
}

http::Layer load_session_middleware(db::DBService db) {
  return loader<models::Session>(std::move(db), {"Session {} not found", "Failed to fetch session {}: {}"});
}

http::Layer load_workspace_middleware(db::DBService db) {
  return loader<models::Workspace>(std::move(db), {"Workspace {} not found", "Failed to fetch Workspace {}: {}"});
}

http::Layer load_execution_process_middleware(db::DBService db) {
  return loader<models::ExecutionProcess>(
      std::move(db), {"ExecutionProcess {} not found", "Failed to fetch execution process {}: {}"});
}

http::Layer load_workspace_with_wildcard(db::DBService db) {
  return [db = std::move(db)](http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    if (req.params.size() != 2)
      co_return http::Response::text(
          400, fmt::format("Wrong number of path arguments. Expected 2 but got {}", req.params.size()));
    // The first parameter is taken as the id, so it must precede the wildcard in the route.
    auto id = http::path_uuid(req, req.params.front().first);
    if (!id) co_return std::move(id.error());
    // The lambda borrows `id` from this coroutine's frame, which stays alive while the lookup is
    // awaited.
    auto lookup = utils::run_blocking([&] { return models::Workspace::find_by_id(db.pool(), *id); });
    auto found = co_await std::move(lookup);
    // The outer level tells a failed query, the inner one a missing row; both must be ruled out
    // before the double dereference below.
    if (!found) co_return http::Response::empty(500);
    if (!*found) co_return http::Response::empty(404);
    req.extensions.insert(std::move(**found));
    co_return co_await next(req);
  };
}

}  // namespace zq::server::middleware
