/*
 * Lists, creates, updates and deletes tags, with the database work on the blocking pool. The list
 * and create handlers sit directly under /tags; update and delete sit under /tags/{tag_id}, behind
 * a middleware that loads the tag into the request first. Database errors become API errors, and a
 * successful create or update is reported to analytics after the write.
 */
#include "server/routes/tags.h"

#include "db/models/tag.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/middleware/model_loaders.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "utils/text/text.h"

#include <nlohmann/json.hpp>

namespace zq::server::routes::tags {

using boost::asio::awaitable;
using db::models::Tag;

struct TagSearchParams {
  std::optional<std::string> search;
};
BOOST_DESCRIBE_STRUCT(TagSearchParams, (), (search))

namespace {

awaitable<http::Response> get_tags(const AppState& state, http::Request& req) {
  auto q = http::query<TagSearchParams>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return Tag::find_all(state.db.pool()); });
  auto tags = co_await std::move(op);
  if (!tags) co_return ApiError(tags.error()).into_response();
  // Filters in memory after lowercasing both sides, so "BUG" finds "bug_report". An empty search
  // is found in every name and keeps the whole list.
  if (q->search) {
    const auto needle = utils::to_lower_unicode(*q->search);
    std::erase_if(*tags, [&](const Tag& t) { return utils::to_lower_unicode(t.tag_name).find(needle) == std::string::npos; });
  }
  co_return ok(std::move(*tags));
}

void track(const AppState& state, const std::string& event, const Tag& tag) {
  state.analytics.track_if_analytics_allowed(event, {{"tag_id", tag.id.to_string()}, {"tag_name", tag.tag_name}});
}

awaitable<http::Response> create_tag(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateTag>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return Tag::create(state.db.pool(), utils::Uuid::new_v4(), *body); });
  auto tag = co_await std::move(op);
  if (!tag) co_return ApiError(tag.error()).into_response();
  track(state, "tag_created", *tag);
  co_return ok(std::move(*tag));
}

awaitable<http::Response> update_tag(const AppState& state, http::Request& req) {
  // Dereferenced unchecked: the route must stay behind load_tag_middleware, which puts the Tag
  // there.
  const auto id = req.extensions.get<Tag>()->id;
  auto body = http::json_body<db::models::UpdateTag>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return Tag::update(state.db.pool(), id, *body); });
  auto tag = co_await std::move(op);
  if (!tag && tag.error().kind() == db::DbErrorKind::RowNotFound)
    co_return ApiError::not_found("Tag not found.").into_response();  // deleted since it was loaded
  if (!tag) co_return ApiError(tag.error()).into_response();
  track(state, "tag_updated", *tag);
  co_return ok(std::move(*tag));
}

awaitable<http::Response> delete_tag(const AppState& state, http::Request& req) {
  const auto id = req.extensions.get<Tag>()->id;
  auto op = blocking([&] { return Tag::delete_(state.db.pool(), id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  // Deleting nothing is no database error, so a row that vanished after the middleware loaded it
  // is turned into row-not-found here.
  if (*deleted == 0) co_return ApiError(db::DbError::row_not_found()).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router one;
  one.put("/", bind<update_tag>(state)).del("/", bind<delete_tag>(state));
  // Layered on the inner router alone, so listing and creating, which have no tag id, run without
  // it.
  one.layer(middleware::load_tag_middleware(state.db));

  http::Router tags;
  tags.get("/", bind<get_tags>(state)).post("/", bind<create_tag>(state)).nest("/{tag_id}", std::move(one));
  http::Router r;
  r.nest("/tags", std::move(tags));
  return r;
}

}  // namespace zq::server::routes::tags
