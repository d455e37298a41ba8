// Record loaders: middleware for the routes that address one record by the
// id in their path. The loader reads the route's single parameter as a UUID,
// loads the row on the blocking pool and hands it to the handler as a request
// extension of the record's type; a missing row answers 404 and a database
// failure 500, both with an empty body and no envelope, before the handler
// runs. Immutable once built; the pool is shared by all requests.
#pragma once

#include "db/db_service.h"
#include "db/error.h"
#include "server/http/router.h"
#include "utils/async/runtime.h"
#include "utils/values/uuid.h"

#include <expected>
#include <functional>
#include <optional>
#include <string_view>

namespace zq::server::middleware {

// Log texts; "{}" takes the id, then (failure) the database error's text.
struct LoaderTexts {
  std::string_view not_found;
  std::string_view failure;
};

template <class Record>
using FindById = std::function<std::expected<std::optional<Record>, db::DbError>(const db::Pool&, const utils::Uuid&)>;

namespace detail {
// The route's only parameter as a UUID, or the path rejection (400).
std::expected<utils::Uuid, http::Response> loader_id(const http::Request& req);
http::Response loader_not_found(const LoaderTexts& texts, const utils::Uuid& id);                      // logs a warning
http::Response loader_failed(const LoaderTexts& texts, const utils::Uuid& id, const db::DbError& e);  // logs an error
}  // namespace detail

template <class Record>
http::Layer load_record_middleware(db::DBService db, LoaderTexts texts, FindById<Record> find) {
  return [db = std::move(db), texts, find = std::move(find)](
             http::Request& req, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    auto id = detail::loader_id(req);
    if (!id) co_return std::move(id.error());
    auto found = co_await utils::run_blocking([&] { return find(db.pool(), *id); });
    if (!found) co_return detail::loader_failed(texts, *id, found.error());
    if (!*found) co_return detail::loader_not_found(texts, *id);
    req.extensions.insert(std::move(**found));
    co_return co_await next(req);
  };
}

// The loaders of the route families; each hands the handler its record
// (db::models::Tag, Task, Project, Session, Workspace, ExecutionProcess).
http::Layer load_tag_middleware(db::DBService db);
http::Layer load_task_middleware(db::DBService db);
http::Layer load_project_middleware(db::DBService db);
http::Layer load_session_middleware(db::DBService db);
http::Layer load_workspace_middleware(db::DBService db);
http::Layer load_execution_process_middleware(db::DBService db);

// The workspace loader of routes that end in a "{*path}" wildcard: reads the
// two parameters (the id as a UUID; the rest is the handler's) and answers a
// missing row 404 and a failed lookup 500 without a log line.
http::Layer load_workspace_with_wildcard(db::DBService db);

}  // namespace zq::server::middleware
