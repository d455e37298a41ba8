// Chunks one at a time and in batches, and the chunk-summary loop: chunks
// without a summary offered in path order, summaries written back.
#include "db/models/memory.h"
#include "db/transaction.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"

#include <algorithm>

namespace zq::server::routes::memory {

using db::models::ChunkUpsertData;
using db::models::MemoryChunk;

namespace {

// The single-chunk body: unlike a batch item, `source` and `chunk_type` have defaults.
struct MemoryChunkUpsertBody {
  std::string id;
  std::string path;
  std::optional<std::string> source;
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  std::optional<std::string> hash;
  std::optional<std::string> model;
  std::string text;
  std::optional<std::string> embedding;
  std::optional<std::string> chunk_type;
  std::optional<std::string> language;
  std::optional<std::string> symbol_name;
  std::optional<std::string> symbol_type;
  std::optional<std::string> summary;
  std::optional<std::string> summary_model;
};
// Only the members named in this list are visible to reflection, so a field added to the struct
// has to be added here as well.
BOOST_DESCRIBE_STRUCT(MemoryChunkUpsertBody, (),
                      (id, path, source, start_line, end_line, hash, model, text, embedding, chunk_type, language,
                       symbol_name, symbol_type, summary, summary_model))

struct ChunksBatchUpsertBody {
  std::vector<ChunkUpsertData> chunks;
};
BOOST_DESCRIBE_STRUCT(ChunksBatchUpsertBody, (), (chunks))

// {"inserted": n}: the items of a batch, not the rows that changed.
struct MemoryInsertedCount {
  std::uint64_t inserted = 0;
};
BOOST_DESCRIBE_STRUCT(MemoryInsertedCount, (), (inserted))

struct ChunksForSummaryQuery {
  std::optional<std::int64_t> limit;
};
BOOST_DESCRIBE_STRUCT(ChunksForSummaryQuery, (), (limit))

struct ChunkForSummaryResponse {
  std::string id;
  std::string path;
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  std::string text;
  std::optional<std::string> language;
  std::optional<std::string> symbol_name;
  std::optional<std::string> symbol_type;
  std::optional<std::string> hash;
};
BOOST_DESCRIBE_STRUCT(ChunkForSummaryResponse, (),
                      (id, path, start_line, end_line, text, language, symbol_name, symbol_type, hash))

struct ChunksForSummaryResult {
  std::vector<ChunkForSummaryResponse> data;
  // Chunks still without a summary beyond those in data, so a client can tell whether to ask
  // again.
  std::int64_t remaining_count = 0;
};
BOOST_DESCRIBE_STRUCT(ChunksForSummaryResult, (), (data, remaining_count))

struct ChunkSummaryEntry {
  std::string chunk_id;
  std::string summary;
};
BOOST_DESCRIBE_STRUCT(ChunkSummaryEntry, (), (chunk_id, summary))

struct WriteSummariesBody {
  std::vector<ChunkSummaryEntry> summaries;
  // One model name for all summaries of the request; write_summaries uses "unknown" when it is
  // absent.
  std::optional<std::string> model;
};
BOOST_DESCRIBE_STRUCT(WriteSummariesBody, (), (summaries, model))

struct SummariesWritten {
  // The sum of what set_summary reports per entry, which need not equal the number of entries
  // sent.
  std::int64_t updated = 0;
  std::string model;
};
BOOST_DESCRIBE_STRUCT(SummariesWritten, (), (updated, model))

constexpr std::int64_t kChunksForSummaryDefault = 20;
// Upper bound for a limit the client asks for; the default above applies only when it gives none.
constexpr std::int64_t kChunksForSummaryMax = 100;

// Fills the record by position, so the order here must follow the field order of ChunkUpsertData;
// two swapped strings would still compile. An absent source becomes "memory" and an absent
// chunk_type "markdown", while the other optional fields stay empty. The body is taken by value so
// that its text can be moved instead of copied.
ChunkUpsertData chunk_with_defaults(MemoryChunkUpsertBody b) {
  return {std::move(b.id),          std::move(b.path),       b.source.value_or("memory"),
          b.start_line,             b.end_line,              std::move(b.hash),
          std::move(b.model),       std::move(b.text),       std::move(b.embedding),
          b.chunk_type.value_or("markdown"), std::move(b.language), std::move(b.symbol_name),
          std::move(b.symbol_type), std::move(b.summary),    std::move(b.summary_model)};
}

}  // namespace

awaitable<http::Response> upsert_chunk(const AppState& state, http::Request& req) {
  auto body = http::json_body<MemoryChunkUpsertBody>(req);
  if (!body) co_return std::move(body.error());
  auto data = chunk_with_defaults(std::move(*body));
  // The lambda captures by reference. That works because data lives in the coroutine frame, which
  // stays alive while this handler is suspended on the blocking work.
  auto op = blocking([&] { return MemoryChunk::upsert(state.db.pool(), data); });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

// Stores all chunks of the batch or none, through one transaction that runs entirely inside the
// blocking call. Items already have the ChunkUpsertData form, so the single-chunk defaults do not
// apply to them.
awaitable<http::Response> upsert_chunks_batch(const AppState& state, http::Request& req) {
  auto body = http::json_body<ChunksBatchUpsertBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&]() -> std::expected<void, db::DbError> {
    auto tx = db::Transaction::begin(state.db.pool());
    if (!tx) return std::unexpected(tx.error());
    // The first failure drops the transaction, which rolls every item back.
    for (const auto& chunk : body->chunks)
      if (auto done = MemoryChunk::upsert(*tx, chunk); !done) return done;
    // The result of the commit is the result of the whole batch, so a failed commit is answered as
    // an error too. An empty batch opens and commits a transaction with no upserts and replies
    // with 0.
    return tx->commit();
  });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  // The body was only read by the lambda, so its size is still the number of items sent. Two items
  // with the same id count as 2.
  co_return ok(MemoryInsertedCount{body->chunks.size()});
}

awaitable<http::Response> get_chunks_for_summary(const AppState& state, http::Request& req) {
  auto q = http::query<ChunksForSummaryQuery>(req);
  if (!q) co_return std::move(q.error());
  // No limit gives 20, a limit of 50 stays 50, and 500 is cut to 100.
  const std::int64_t limit = std::min(q->limit.value_or(kChunksForSummaryDefault), kChunksForSummaryMax);
  auto op = blocking([&]() -> std::expected<ChunksForSummaryResult, db::DbError> {
    auto chunks = MemoryChunk::find_unsummarized(state.db.pool(), limit);
    if (!chunks) return std::unexpected(chunks.error());
    // This count is a separate statement from the fetch above and takes no limit, so other
    // requests may write summaries between the two.
    auto waiting = MemoryChunk::count_unsummarized(state.db.pool());
    if (!waiting) return std::unexpected(waiting.error());
    ChunksForSummaryResult out;
    // With 130 chunks waiting and 20 fetched, 110 remain. The floor of 0 covers a count that has
    // dropped below the page size since the fetch: 15 waiting against 20 fetched would otherwise
    // give -5. The cast keeps the subtraction signed.
    out.remaining_count = std::max<std::int64_t>(*waiting - static_cast<std::int64_t>(chunks->size()), 0);
    // Moves the strings out of the fetched chunks, which is why their number is taken beforehand.
    // The values go in by position and must follow the field order of ChunkForSummaryResponse.
    for (auto& c : *chunks)
      out.data.push_back({std::move(c.id), std::move(c.path), c.start_line, c.end_line, std::move(c.text),
                          std::move(c.language), std::move(c.symbol_name), std::move(c.symbol_type),
                          std::move(c.hash)});
    return out;
  });
  auto result = co_await std::move(op);
  if (!result) co_return ApiError(result.error()).into_response();
  co_return ok(std::move(*result));
}

// Writes the summaries in one transaction and replies with the number of changed rows and the
// model name recorded with them.
awaitable<http::Response> write_summaries(const AppState& state, http::Request& req) {
  auto body = http::json_body<WriteSummariesBody>(req);
  if (!body) co_return std::move(body.error());
  // Settled once before the blocking work, so the stored name and the name in the reply are the
  // same.
  const std::string model = body->model.value_or("unknown");
  auto op = blocking([&]() -> std::expected<std::int64_t, db::DbError> {
    auto tx = db::Transaction::begin(state.db.pool());
    if (!tx) return std::unexpected(tx.error());
    std::int64_t updated = 0;
    for (const auto& s : body->summaries) {
      auto changed = MemoryChunk::set_summary(*tx, s.chunk_id, s.summary, model);
      // Returning here drops the uncommitted transaction, so the summaries already set in this
      // request are rolled back.
      if (!changed) return std::unexpected(changed.error());
      updated += *changed;
    }
    // The count is handed out only after the commit has succeeded; otherwise the reply could
    // report rows that were never kept.
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return updated;
  });
  auto updated = co_await std::move(op);
  if (!updated) co_return ApiError(updated.error()).into_response();
  co_return ok(SummariesWritten{*updated, model});
}

}  // namespace zq::server::routes::memory
