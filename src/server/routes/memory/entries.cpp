// Legacy (basic-form) memory entries: stored, listed and deleted.
#include "db/models/memory_entry.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "utils/values/uuid.h"

#include <algorithm>

namespace zq::server::routes::memory {

using db::models::MemoryEntry;

namespace {

// The text and embedding are required, while importance and category fall back to the defaults in
// store_entry.
struct MemoryStoreBody {
  std::string text;
  std::string embedding;  // JSON array text, stored as received
  std::optional<double> importance;
  std::optional<std::string> category;
};
BOOST_DESCRIBE_STRUCT(MemoryStoreBody, (), (text, embedding, importance, category))

struct MissingEmbeddingsQuery {
  std::optional<std::int64_t> limit;
};
BOOST_DESCRIBE_STRUCT(MissingEmbeddingsQuery, (), (limit))

struct MemoryEntryBackfillCandidate {
  // The part of an entry sent to a client that is to compute its vector. The id comes back in
  // BackfillEmbeddingUpdate to say which entry the vector belongs to.
  std::string id;
  std::string text;
  std::string category;
  double importance = 0;
  std::string created_at;
};
BOOST_DESCRIBE_STRUCT(MemoryEntryBackfillCandidate, (), (id, text, category, importance, created_at))

struct BackfillEmbeddingUpdate {
  std::string id;
  std::string embedding;  // stored as received
};
BOOST_DESCRIBE_STRUCT(BackfillEmbeddingUpdate, (), (id, embedding))

struct BackfillEmbeddingsBody {
  std::vector<BackfillEmbeddingUpdate> updates;
};
BOOST_DESCRIBE_STRUCT(BackfillEmbeddingsBody, (), (updates))

struct BackfillReply {
  std::int64_t updated = 0;
};
BOOST_DESCRIBE_STRUCT(BackfillReply, (), (updated))

constexpr std::int64_t kMissingEmbeddingsDefault = 100;
// Upper bound for a requested limit; the default above is used as it is when the client gives
// none.
constexpr std::int64_t kMissingEmbeddingsMax = 500;

}  // namespace

// Creates an entry and replies with the row read back from the database, not with an echo of the
// body.
awaitable<http::Response> store_entry(const AppState& state, http::Request& req) {
  auto body = http::json_body<MemoryStoreBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&]() -> std::expected<std::optional<MemoryEntry>, db::DbError> {
    // The id is made here and not taken from the client, which lets the same id serve both the
    // insert and the read that follows.
    const std::string id = utils::Uuid::new_v4().to_string();
    // Without values from the client, an entry gets importance 0.7 and category "other". An
    // importance that is given is passed on without a range check.
    auto created = MemoryEntry::create(state.db.pool(), id, body->text, body->embedding,
                                       body->importance.value_or(0.7), body->category.value_or("other"));
    if (!created) return std::unexpected(created.error());
    return MemoryEntry::find_by_id(state.db.pool(), id);
  });
  auto stored = co_await std::move(op);
  if (!stored) co_return ApiError(stored.error()).into_response();
  // The result has two layers: the outer one holds a database error, the inner one says whether
  // the row was found. An insert that succeeded but whose row cannot be read back ends here as an
  // internal error.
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
  // The delete reports a row count, and 0 means that no entry had this id. Deleting the same entry
  // twice thus gives success first and then a 404.
  if (*deleted == 0) co_return ApiError::not_found("Memory entry not found").into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::memory

namespace zq::server::routes::memory {

// Offers entries that still need a vector. The client computes the vectors and returns them
// through backfill_entry_embeddings.
awaitable<http::Response> list_entries_missing_embeddings(const AppState& state, http::Request& req) {
  auto q = http::query<MissingEmbeddingsQuery>(req);
  if (!q) co_return std::move(q.error());
  // A given limit is forced into 1 to 500, so 0 and -5 become 1 and 9000 becomes 500. An absent
  // limit gives 100.
  const std::int64_t limit = q->limit ? std::clamp<std::int64_t>(*q->limit, 1, kMissingEmbeddingsMax)
                                      : kMissingEmbeddingsDefault;
  auto op = blocking([&] { return MemoryEntry::find_missing_embeddings(state.db.pool(), limit); });
  auto entries = co_await std::move(op);
  if (!entries) co_return ApiError(entries.error()).into_response();
  std::vector<MemoryEntryBackfillCandidate> out;
  // The entries are not used again, so their strings are moved. The values must stay in the field
  // order of MemoryEntryBackfillCandidate.
  for (auto& e : *entries)
    out.push_back({std::move(e.id), std::move(e.text), std::move(e.category), e.importance, std::move(e.created_at)});
  co_return ok(std::move(out));
}

// Writes the supplied vectors one by one, each with its own statements, and stops at the first
// database error. After such an error the reply carries no count of the updates already made.
awaitable<http::Response> backfill_entry_embeddings(const AppState& state, http::Request& req) {
  auto body = http::json_body<BackfillEmbeddingsBody>(req);
  if (!body) co_return std::move(body.error());
  // No transaction: a failure keeps the vectors written before it.
  auto op = blocking([&]() -> std::expected<std::int64_t, db::DbError> {
    std::int64_t updated = 0;
    for (const auto& u : body->updates) {
      if (auto set = MemoryEntry::update_embedding(state.db.pool(), u.id, u.embedding); !set)
        return std::unexpected(set.error());
      // The write is only checked for an error, so this read finds out whether the id belongs to
      // an entry at all.
      auto entry = MemoryEntry::find_by_id(state.db.pool(), u.id);
      if (!entry) return std::unexpected(entry.error());
      // An id without an entry is skipped in the count and does not fail the request: three
      // updates with one unknown id report 2. An id sent twice is counted twice.
      if (*entry) ++updated;
    }
    return updated;
  });
  auto updated = co_await std::move(op);
  if (!updated) co_return ApiError(updated.error()).into_response();
  co_return ok(BackfillReply{*updated});
}

}  // namespace zq::server::routes::memory
