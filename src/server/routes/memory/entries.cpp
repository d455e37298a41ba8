// Legacy (basic-form) memory entries: stored, listed and deleted.
#include "db/models/memory_entry.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "utils/uuid.h"

namespace zq::server::routes::memory {

using db::models::MemoryEntry;

namespace {

struct MemoryStoreBody {
  std::string text;
  std::string embedding;  // JSON array text, stored as received
  std::optional<double> importance;
  std::optional<std::string> category;
};
BOOST_DESCRIBE_STRUCT(MemoryStoreBody, (), (text, embedding, importance, category))

}  // namespace

awaitable<http::Response> store_entry(const AppState& state, http::Request& req) {
  auto body = http::json_body<MemoryStoreBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&]() -> std::expected<std::optional<MemoryEntry>, db::DbError> {
    const std::string id = utils::Uuid::new_v4().to_string();
    auto created = MemoryEntry::create(state.db.pool(), id, body->text, body->embedding,
                                       body->importance.value_or(0.7), body->category.value_or("other"));
    if (!created) return std::unexpected(created.error());
    return MemoryEntry::find_by_id(state.db.pool(), id);
  });
  auto stored = co_await std::move(op);
  if (!stored) co_return ApiError(stored.error()).into_response();
  if (!*stored) co_return ApiError::internal("Failed to retrieve stored entry").into_response();
  co_return ok(std::move(**stored));
}

awaitable<http::Response> list_entries(const AppState& state, http::Request&) {
  auto op = blocking([&] { return MemoryEntry::find_all(state.db.pool()); });
  auto entries = co_await std::move(op);
  if (!entries) co_return ApiError(entries.error()).into_response();
  co_return ok(std::move(*entries));
}

awaitable<http::Response> delete_entry(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return MemoryEntry::delete_(state.db.pool(), *id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  // No separate not-found answer: a missing row is a database error here.
  if (*deleted == 0) co_return ApiError(db::DbError::row_not_found()).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::memory
