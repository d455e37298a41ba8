// Unified memory entries: listed by scope or found by full-text query,
// created, read (each read counted afterwards) and deleted.
#include "db/models/memory_entry.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "utils/uuid.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

namespace zq::server::routes::memory {

using db::models::UnifiedMemoryEntry;

namespace {

struct UnifiedEntryQuery {
  std::optional<std::string> scope;
  std::optional<std::string> project_id;  // a UUID's text
  std::optional<std::string> category;
  std::optional<std::string> q;
  std::optional<std::int64_t> limit;
};
BOOST_DESCRIBE_STRUCT(UnifiedEntryQuery, (), (scope, project_id, category, q, limit))

constexpr std::int64_t kUnifiedListDefaultLimit = 20;

// Counts one read of the entry; the read has been answered, so a failure is dropped.
awaitable<void> touch_unified_entry(db::DBService db, std::string id) {
  auto op = blocking([&] { return UnifiedMemoryEntry::touch(db.pool(), id); });
  (void)co_await std::move(op);
}

}  // namespace

std::optional<db::models::MemoryProjectBytes> memory_project_filter(const std::optional<std::string>& project_id) {
  if (!project_id) return std::nullopt;
  // Text that is no UUID filters on no bytes at all, which no project id equals.
  auto uuid = utils::Uuid::parse(*project_id);
  if (!uuid) return db::models::MemoryProjectBytes{};
  return db::models::MemoryProjectBytes(uuid->bytes.begin(), uuid->bytes.end());
}

awaitable<http::Response> list_unified_entries(const AppState& state, http::Request& req) {
  auto q = http::query<UnifiedEntryQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto project = memory_project_filter(q->project_id);
  const std::int64_t limit = q->limit.value_or(kUnifiedListDefaultLimit);
  auto op = blocking([&] {
    // A text query searches every scope unless one is named, and ignores the category.
    if (q->q) return UnifiedMemoryEntry::search_fts(state.db.pool(), *q->q, q->scope, project, limit);
    return UnifiedMemoryEntry::list_by_scope(state.db.pool(), q->scope.value_or("global"), project, q->category,
                                             limit);
  });
  auto entries = co_await std::move(op);
  if (!entries) co_return ApiError(entries.error()).into_response();
  co_return ok(std::move(*entries));
}

awaitable<http::Response> create_unified_entry(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateUnifiedMemoryEntry>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return UnifiedMemoryEntry::create(state.db.pool(), *body); });
  auto entry = co_await std::move(op);
  if (!entry) co_return ApiError(entry.error()).into_response();
  co_return ok(std::move(*entry));
}

awaitable<http::Response> get_unified_entry(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return UnifiedMemoryEntry::find_by_id(state.db.pool(), *id); });
  auto entry = co_await std::move(op);
  if (!entry) co_return ApiError(entry.error()).into_response();
  if (!*entry) co_return ApiError::bad_request(fmt::format("Entry not found: {}", *id)).into_response();
  // The reply shows the counts as read; this read is counted after it.
  auto reply = ok(std::move(**entry));
  auto executor = co_await boost::asio::this_coro::executor;
  state.background->spawn(executor, touch_unified_entry(state.db, *id), "memory entry touch");
  co_return reply;
}

awaitable<http::Response> delete_unified_entry(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return db::models::MemoryEntry::delete_(state.db.pool(), *id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(MemoryDeletedCount{*deleted});
}

}  // namespace zq::server::routes::memory
