// Unified memory entries: listed by scope or found by full-text query,
// created, read (each read counted afterwards) and deleted.
#include "db/models/memory_entry.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "server/routes/memory/ranking.h"
#include "utils/values/uuid.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace zq::server::routes::memory {

using db::models::UnifiedMemoryEntry;

namespace {

// The query string of the list route. project_id is kept as text so that a malformed one can
// become a filter that matches nothing instead of a refused request. The limit is signed because a
// negative one is passed on as sent.
struct UnifiedEntryQuery {
  std::optional<std::string> scope;
  std::optional<std::string> project_id;  // a UUID's text
  std::optional<std::string> category;
  std::optional<std::string> q;
  std::optional<std::int64_t> limit;
};
// Boost.Describe only knows the members named here, so a field added to the struct has to be added
// to this list too.
BOOST_DESCRIBE_STRUCT(UnifiedEntryQuery, (), (scope, project_id, category, q, limit))

constexpr std::int64_t kUnifiedListDefaultLimit = 20;
// This default belongs to the search route alone; a text query sent through the list route gets
// the list's default of 20.
constexpr std::int64_t kUnifiedSearchDefaultLimit = 10;

// Only query is required, so a body with just an embedding is refused; an empty string is how a
// caller asks for vector hits alone.
struct UnifiedSearchBody {
  std::string query;
  std::optional<std::vector<double>> embedding;
  std::optional<std::string> scope;
  std::optional<std::string> project_id;
  std::optional<std::int64_t> limit;
};
BOOST_DESCRIBE_STRUCT(UnifiedSearchBody, (), (query, embedding, scope, project_id, limit))

struct UnifiedSearchHit {
  std::string id;
  std::string title;
  std::string text;
  std::string scope;
  std::string category;
  std::string memory_type;
  std::optional<double> score;  // null when the similarity is not finite
  std::string source;           // "vector" or "fts"
  std::string updated_at;
};
BOOST_DESCRIBE_STRUCT(UnifiedSearchHit, (),
                      (id, title, text, scope, category, memory_type, score, source, updated_at))

UnifiedSearchHit unified_search_hit(UnifiedMemoryEntry e, std::optional<double> score, const char* source) {
  // The braces fill the members by position, and most of them are strings, so a changed order
  // would still compile and put values in the wrong fields. The entry is taken by value and
  // emptied here.
  return {std::move(e.id),       std::move(e.title),       std::move(e.text), std::move(e.scope),
          std::move(e.category), std::move(e.memory_type), score,             source,
          std::move(e.updated_at)};
}

struct SupersedeReply {
  std::string status;
};
BOOST_DESCRIBE_STRUCT(SupersedeReply, (), (status))

// Counts one read of the entry; the read has been answered, so a failure is dropped.
awaitable<void> touch_unified_entry(db::DBService db, std::string id) {
  // The lambda refers to db and id, which are by-value parameters and so live in this coroutine's
  // own frame. As references they could dangle, because this runs after the request handler has
  // returned.
  auto op = blocking([&] { return UnifiedMemoryEntry::touch(db.pool(), id); });
  (void)co_await std::move(op);
}

}  // namespace

// Gives the UUID's bytes in the order the parser holds them, or nullopt when the text is no UUID.
std::optional<db::models::MemoryProjectBytes> project_uuid_bytes(std::string_view text) {
  auto uuid = utils::Uuid::parse(text);
  if (!uuid) return std::nullopt;
  return db::models::MemoryProjectBytes(uuid->bytes.begin(), uuid->bytes.end());
}

// Three outcomes have to stay apart: no id gives nullopt, a valid id its 16 bytes, and an
// unreadable id an empty byte string. With nullopt for the last one, a mistyped project would look
// like no project at all and widen the result.
std::optional<db::models::MemoryProjectBytes> memory_project_filter(const std::optional<std::string>& project_id) {
  if (!project_id) return std::nullopt;
  // Text that is no UUID filters on no bytes at all, which no project id equals.
  return project_uuid_bytes(*project_id).value_or(db::models::MemoryProjectBytes{});
}

// One route serves two kinds of request: the presence of q, not its content, decides between
// full-text search and the listing.
awaitable<http::Response> list_unified_entries(const AppState& state, http::Request& req) {
  auto q = http::query<UnifiedEntryQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto project = memory_project_filter(q->project_id);
  const std::int64_t limit = q->limit.value_or(kUnifiedListDefaultLimit);
  // The lambda captures by reference. That holds because q, project and limit are locals of this
  // coroutine and outlive the co_await below; the same pattern is used by the other handlers.
  auto op = blocking([&] {
    // A text query searches every scope unless one is named, and ignores the category.
    if (q->q) return UnifiedMemoryEntry::search_fts(state.db.pool(), *q->q, q->scope, project, limit);
    // Without a scope only global entries are listed, so entries of a project appear only when the
    // caller names their scope.
    return UnifiedMemoryEntry::list_by_scope(state.db.pool(), q->scope.value_or("global"), project, q->category,
                                             limit);
  });
  auto entries = co_await std::move(op);
  if (!entries) co_return ApiError(entries.error()).into_response();
  co_return ok(std::move(*entries));
}

// The reply is the entry that create returns, so the caller sees the generated id and the defaults
// and needs no second request.
awaitable<http::Response> create_unified_entry(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateUnifiedMemoryEntry>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return UnifiedMemoryEntry::create(state.db.pool(), *body); });
  auto entry = co_await std::move(op);
  if (!entry) co_return ApiError(entry.error()).into_response();
  co_return ok(std::move(*entry));
}

// The lookup has two layers: the outer result fails on a database error, the inner optional is
// empty when no row has the id. The second case answers 400, not 404.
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
  // The task gets its own copies of the database service and the id, since both the request and
  // this frame are gone once the reply is sent. It is spawned and not awaited, so counting the
  // read does not delay the answer.
  state.background->spawn(executor, touch_unified_entry(state.db, *id), "memory entry touch");
  co_return reply;
}

// Vector hits come first, then full-text hits not already found, and the list is cut to the limit.
// The two groups are not sorted together: a vector hit scoring 0.2 still stands before a text hit
// with its fixed 0.5. With no embedding and an empty query the result is an empty list.
awaitable<http::Response> search_unified_entries(const AppState& state, http::Request& req) {
  auto body = http::json_body<UnifiedSearchBody>(req);
  if (!body) co_return std::move(body.error());
  const std::int64_t limit = body->limit.value_or(kUnifiedSearchDefaultLimit);
  const auto project = memory_project_filter(body->project_id);
  auto op = blocking([&]() -> std::expected<std::vector<UnifiedSearchHit>, db::DbError> {
    const auto& pool = state.db.pool();
    std::vector<UnifiedSearchHit> hits;
    std::unordered_set<std::string> seen;
    if (body->embedding) {
      const auto query = narrow_query_vector(*body->embedding);
      // The vector search takes an unsigned count, so a negative limit is turned into the largest
      // one, meaning no limit.
      const auto keep = limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);
      auto found = UnifiedMemoryEntry::search_vector(pool, query, body->scope, project, keep);
      if (!found) return std::unexpected(found.error());
      for (auto& [entry, similarity] : *found) {
        // The id has to be recorded before the entry is moved from on the next line.
        seen.insert(entry.id);
        // A similarity that is not finite costs the entry its score but not its place in the list.
        hits.push_back(unified_search_hit(std::move(entry),
                                          std::isfinite(similarity) ? std::optional(similarity) : std::nullopt,
                                          "vector"));
      }
    }
    // Full-text hits fill what the vector hits leave; its failure drops them all.
    if (!body->query.empty()) {
      // Asks for the full limit and not just the free places, because text hits may repeat vector
      // hits. With limit 10 and 7 vector hits, a request for 3 could return only duplicates, while
      // among 10 at least 3 are new if that many match.
      auto found = UnifiedMemoryEntry::search_fts(pool, body->query, body->scope, project, limit);
      if (!found) return std::unexpected(found.error());
      for (auto& entry : *found)
        if (seen.insert(entry.id).second) hits.push_back(unified_search_hit(std::move(entry), 0.5, "fts"));
    }
    // With limit 2 there can be two hits of each kind, four in all; cutting from the end drops the
    // text hits first. The sign is tested before the cast.
    if (limit >= 0 && hits.size() > static_cast<std::size_t>(limit)) hits.resize(static_cast<std::size_t>(limit));
    return hits;
  });
  auto hits = co_await std::move(op);
  if (!hits) co_return ApiError(hits.error()).into_response();
  co_return ok(std::move(*hits));
}

// The path and the body are both checked before the database is touched. An unknown id is noticed
// only when the entry is read back.
awaitable<http::Response> update_unified_entry(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpdateUnifiedMemoryEntry>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&]() -> std::expected<std::optional<UnifiedMemoryEntry>, db::DbError> {
    // The update reports only failure, so the entry is read again for the reply. That brings in
    // the fields the caller did not send and the new version, and yields an empty result when no
    // row has the id.
    if (auto updated = UnifiedMemoryEntry::update(state.db.pool(), *id, *body); !updated)
      return std::unexpected(updated.error());
    return UnifiedMemoryEntry::find_by_id(state.db.pool(), *id);
  });
  auto entry = co_await std::move(op);
  if (!entry) co_return ApiError(entry.error()).into_response();
  if (!*entry) co_return ApiError::bad_request(fmt::format("Entry not found: {}", *id)).into_response();
  co_return ok(std::move(**entry));
}

// The body is read as free JSON rather than into a struct, so a missing or mistyped superseded_by
// gets this handler's own 400 message instead of the general 422.
awaitable<http::Response> supersede_unified_entry(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<nlohmann::ordered_json>(req);
  if (!body) co_return std::move(body.error());
  // A body that is valid JSON but no object, such as a bare string, has no member to look up and
  // is treated as lacking the field.
  const auto by = body->is_object() ? body->find("superseded_by") : body->end();
  // The order of the tests matters: the iterator may be read only once it is known not to be the
  // end. A null or a number is refused by the last test.
  if (!body->is_object() || by == body->end() || !by->is_string())
    co_return ApiError::bad_request("superseded_by is required").into_response();
  const std::string superseded_by = by->get<std::string>();
  auto op = blocking([&] { return UnifiedMemoryEntry::supersede(state.db.pool(), *id, superseded_by); });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  // The reply does not depend on a row having changed; an unknown id gets the same answer.
  co_return ok(SupersedeReply{"superseded"});
}

// Deletes through MemoryEntry, the model without the unified prefix. An id that matches nothing is
// no error here: the reply just counts zero rows.
awaitable<http::Response> delete_unified_entry(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return db::models::MemoryEntry::delete_(state.db.pool(), *id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(MemoryDeletedCount{*deleted});
}

}  // namespace zq::server::routes::memory
