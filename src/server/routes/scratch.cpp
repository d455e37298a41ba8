/*
 * Serves the scratch records over HTTP: listing them all, reading, writing and deleting one, and
 * streaming one over a WebSocket. A single record is addressed by the type and id in the URL,
 * which scratch_path parses before a handler does anything with the record. Database calls run
 * inside blocking and are awaited, and their errors become responses through ApiError. POST and
 * PUT share write_scratch and differ only in the body type and the store function given to it.
 */
#include "server/routes/scratch.h"

#include "db/models/scratch.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/http/websocket.h"
#include "server/reply.h"
#include "server/routes/events.h"
#include "server/routes/handler.h"

namespace zq::server::routes::scratch {

namespace {

using boost::asio::awaitable;
using db::models::Scratch;
using db::models::ScratchType;

// The type and the id belong together: reads, deletes and the stream pass both to find their
// record.
struct ScratchPath {
  ScratchType type;
  utils::Uuid id;
};

// The type is checked before the id, so a URL wrong in both reports the type. The error is a
// finished response that callers return as it is.
std::expected<ScratchPath, http::Response> scratch_path(const http::Request& req) {
  const auto text = req.param("scratch_type").value_or("");
  const auto type = db::models::scratch_type_from_text(text);
  if (!type)
    return std::unexpected(
        http::Response::text(400, "Invalid URL: Cannot parse `" + std::string(text) + "` to a scratch type"));
  auto id = http::path_uuid(req, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  return ScratchPath{*type, *id};
}

// A missing record is answered with 400, not 404, for reads and deletes alike.
ApiError not_found() { return ApiError::bad_request("Scratch not found"); }

// The write's own refusals, in their order: a follow-up draft whose session
// has a message queued, then a payload of another kind than the path's.
std::expected<void, ApiError> check_write(const AppState& state, const ScratchPath& path,
                                          const db::models::ScratchPayload& payload) {
  // The queue is asked with the path's id, so for this type the record's id is also the session's
  // id. Other types skip the check.
  if (path.type == ScratchType::DRAFT_FOLLOW_UP && state.queued_messages->has_queued(path.id))
    return std::unexpected(ApiError::bad_request("Cannot edit scratch while a message is queued"));
  if (auto valid = payload.validate_type(path.type); !valid)
    return std::unexpected(ApiError::bad_request(valid.error().to_string()));
  return {};
}

awaitable<http::Response> list_scratch(const AppState& state, http::Request&) {
  auto op = blocking([&] { return Scratch::find_all(state.db.pool()); });
  auto all = co_await std::move(op);
  if (!all) co_return ApiError(std::move(all.error())).into_response();
  co_return ok(std::move(*all));
}

awaitable<http::Response> get_scratch(const AppState& state, http::Request& req) {
  auto path = scratch_path(req);
  if (!path) co_return std::move(path.error());
  // The lambda holds path by reference. That works because path lives in this coroutine, which
  // stays suspended until the work is done.
  auto op = blocking([&] { return Scratch::find_by_id(state.db.pool(), path->id, path->type); });
  auto found = co_await std::move(op);
  if (!found) co_return ApiError(std::move(found.error())).into_response();
  // Two layers: the outer result fails when the database does, the inner one is empty when there
  // is no such record.
  if (!*found) co_return not_found().into_response();
  co_return ok(std::move(**found));
}

std::expected<Scratch, db::models::ScratchError> create(const db::Pool& pool, const ScratchPath& path,
                                                       const db::models::CreateScratch& body) {
  // The path's type is not passed on. check_write has already compared the payload with it, so
  // create must not be called without that check.
  return Scratch::create(pool, path.id, body);
}

// Inserts the record when it is missing.
std::expected<Scratch, db::models::ScratchError> update(const db::Pool& pool, const ScratchPath& path,
                                                       const db::models::UpdateScratch& body) {
  return Scratch::update(pool, path.id, path.type, body);
}

// POST and PUT: the path, the body, the write's own refusals, then `Store`.
template <class Body, auto Store>
awaitable<http::Response> write_scratch(const AppState& state, http::Request& req) {
  auto path = scratch_path(req);
  if (!path) co_return std::move(path.error());
  // Parsed after the path and before check_write, which needs the payload. Nothing is stored until
  // all three have passed.
  auto body = http::json_body<Body>(req);
  if (!body) co_return std::move(body.error());
  if (auto allowed = check_write(state, *path, body->payload); !allowed) co_return allowed.error().into_response();
  auto op = blocking([&] { return Store(state.db.pool(), *path, *body); });
  auto stored = co_await std::move(op);
  if (!stored) co_return ApiError(std::move(stored.error())).into_response();
  co_return ok(std::move(*stored));
}

// Constants, because bind takes its handler as a template argument. Each pairs a body type with
// the store function that accepts it.
constexpr auto create_scratch = &write_scratch<db::models::CreateScratch, create>;
constexpr auto update_scratch = &write_scratch<db::models::UpdateScratch, update>;

awaitable<http::Response> delete_scratch(const AppState& state, http::Request& req) {
  auto path = scratch_path(req);
  if (!path) co_return std::move(path.error());
  auto op = blocking([&] { return Scratch::delete_(state.db.pool(), path->id, path->type); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(std::move(deleted.error())).into_response();
  // The delete reports how many rows it removed. Zero means there was no such record, so deleting
  // the same one twice answers "Scratch not found" the second time.
  if (*deleted == 0) co_return not_found().into_response();
  co_return ok(utils::Unit{});
}

// Everything is taken by value, so the coroutine owns the socket, the feed and the path for as
// long as the connection lasts.
awaitable<void> handle_scratch_ws(std::shared_ptr<http::WebSocket> socket,
                                  std::shared_ptr<const services::events::EventService> feed, ScratchPath path,
                                  std::chrono::milliseconds heartbeat) {
  auto opening = feed->stream_scratch_raw(path.id, path.type);
  auto stream = co_await std::move(opening);
  co_await events::serve_record_socket(std::move(socket), std::move(stream), heartbeat);
}

awaitable<http::Response> stream_scratch_ws(const AppState& state, http::Request& req) {
  // Comes before the path check: a plain GET is told about the upgrade even when its type or id is
  // wrong as well.
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  auto path = scratch_path(req);
  if (!path) co_return std::move(path.error());
  // Copies what the socket needs and captures neither state nor req, since the callback may run
  // after this handler has returned. The shared pointer keeps the event service alive.
  co_return http::upgrade([feed = state.events, path = *path,
                           heartbeat = state.live.ws_heartbeat](std::shared_ptr<http::WebSocket> socket) {
    return handle_scratch_ws(std::move(socket), feed, path, heartbeat);
  });
}

}  // namespace

http::Router router(const AppState& state) {
  // The placeholder names must match the ones scratch_path reads, "scratch_type" and "id"; the
  // stream route below spells them out again.
  constexpr std::string_view one = "/scratch/{scratch_type}/{id}";
  http::Router r;
  r.get("/scratch", bind<list_scratch>(state))
      .get(one, bind<get_scratch>(state))
      .post(one, bind<create_scratch>(state))
      .put(one, bind<update_scratch>(state))
      .del(one, bind<delete_scratch>(state))
      .get("/scratch/{scratch_type}/{id}/stream/ws", bind<stream_scratch_ws>(state));
  return r;
}

}  // namespace zq::server::routes::scratch
