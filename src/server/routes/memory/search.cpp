// Chunk search by text, by vector and merged, legacy-entry search, the
// chunks of one file in a line window and one memory setting. Every query
// vector comes from the client; stored vectors are parsed and ranked here,
// over every candidate row.
#include "db/models/memory.h"
#include "db/models/memory_entry.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "server/routes/memory/ranking.h"
#include "utils/text/text.h"
#include "utils/values/math.h"

#include <algorithm>
#include <limits>

namespace zq::server::routes::memory {

using db::models::MemoryChunk;
using db::models::MemoryEntry;
using db::models::MemorySearchResult;

namespace {

// Used by all three search handlers when the client gives no limit.
constexpr std::int64_t kSearchDefaultMaxResults = 6;
constexpr double kSearchDefaultMinScore = 0.35;

// A missing q is allowed and leads to an empty result, not to a refused request.
struct MemorySearchQuery {
  std::optional<std::string> q;
  std::optional<std::int64_t> max_results;
  std::optional<double> min_score;
  std::optional<std::string> sources;  // comma-separated
};
BOOST_DESCRIBE_STRUCT(MemorySearchQuery, (), (q, max_results, min_score, sources))

struct MemorySearchBody {
  // The embedding decides the path in search_post: without it the search is by text alone,
  // whatever hybrid says. With it the ranking is by vector, and hybrid merges text hits in only
  // when the query is not empty.
  std::string query;
  std::optional<std::vector<double>> embedding;
  std::optional<std::int64_t> max_results;
  std::optional<double> min_score;
  std::optional<std::vector<std::string>> sources;
  std::optional<bool> hybrid;
};
BOOST_DESCRIBE_STRUCT(MemorySearchBody, (), (query, embedding, max_results, min_score, sources, hybrid))

struct MemoryEntrySearchBody {
  // Unlike the chunk search there is no source filter, and hybrid is not needed for a merge once a
  // vector hit exists.
  std::string query;
  std::optional<std::vector<double>> embedding;
  std::optional<std::int64_t> max_results;
  std::optional<double> min_score;
  std::optional<bool> hybrid;
};
BOOST_DESCRIBE_STRUCT(MemoryEntrySearchBody, (), (query, embedding, max_results, min_score, hybrid))

struct MemoryGetQuery {
  std::string path;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> lines;
};
BOOST_DESCRIBE_STRUCT(MemoryGetQuery, (), (path, from, lines))

// Every piece between commas, trimmed; empty pieces stay.
std::vector<std::string> split_memory_sources(std::string_view text) {
  // For example "a, ,b" gives "a", "" and "b", and "a," gives "a" and "". An empty text gives one
  // empty piece, so the result always has at least one element.
  std::vector<std::string> out;
  for (;;) {
    const auto comma = text.find(',');
    // With no comma left, find returns npos and substr(0, npos) takes the whole rest, so the last
    // piece needs no special case.
    out.emplace_back(utils::trim_whitespace(text.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

// A limit as a count to keep: a negative one keeps everything.
std::size_t memory_keep_count(std::int64_t limit) {
  // Without the test, the cast would turn -1 into a huge count by wraparound; the branch makes
  // that meaning explicit for every negative limit.
  return limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);
}

// A plain text match has no similarity to report, so each hit gets the fixed score 1.0 and the
// order of the database result is kept.
std::vector<MemorySearchResult> text_hits_scored_one(std::vector<MemoryChunk> chunks) {
  std::vector<MemorySearchResult> out;
  out.reserve(chunks.size());
  for (auto& c : chunks) out.push_back(MemorySearchResult::from_chunk(std::move(c), 1.0));
  return out;
}

}  // namespace

awaitable<http::Response> search_get(const AppState& state, http::Request& req) {
  auto q = http::query<MemorySearchQuery>(req);
  if (!q) co_return std::move(q.error());
  // A missing or empty query is answered with an empty list before the database is touched.
  if (!q->q || q->q->empty()) co_return ok(std::vector<MemorySearchResult>{});
  std::optional<std::vector<std::string>> sources;
  // An empty sources parameter is not the same as an absent one: it becomes a filter holding one
  // empty name, while an absent one leaves the filter unset.
  if (q->sources) sources = split_memory_sources(*q->sources);
  const std::int64_t limit = q->max_results.value_or(kSearchDefaultMaxResults);
  auto op = blocking([&] { return MemoryChunk::search_text(state.db.pool(), *q->q, sources, limit); });
  auto chunks = co_await std::move(op);
  if (!chunks) co_return ApiError(chunks.error()).into_response();
  co_return ok(text_hits_scored_one(std::move(*chunks)));
}

awaitable<http::Response> search_post(const AppState& state, http::Request& req) {
  auto body = http::json_body<MemorySearchBody>(req);
  if (!body) co_return std::move(body.error());
  const std::int64_t max_results = body->max_results.value_or(kSearchDefaultMaxResults);
  const double min_score = body->min_score.value_or(kSearchDefaultMinScore);
  auto op = blocking([&]() -> std::expected<std::vector<MemorySearchResult>, db::DbError> {
    const auto& pool = state.db.pool();
    if (!body->embedding) {
      auto chunks = MemoryChunk::search_text(pool, body->query, body->sources, max_results);
      if (!chunks) return std::unexpected(chunks.error());
      return text_hits_scored_one(std::move(*chunks));
    }
    // No limit is passed at this point because the best matches are known only after every
    // candidate has been scored; the limit is applied in the ranking.
    auto candidates = MemoryChunk::find_with_embeddings(pool, body->sources);
    if (!candidates) return std::unexpected(candidates.error());
    auto hits = rank_chunks_by_vector(std::move(*candidates), narrow_query_vector(*body->embedding), max_results);
    if (body->hybrid.value_or(false) && !body->query.empty()) {
      // Four times the limit is fetched so the merge has more text hits to choose from: a limit of
      // 6 asks for 24. Above a quarter of the largest 64-bit value the product would not fit, so
      // the largest value is used.
      const std::int64_t text_limit =
          max_results > std::numeric_limits<std::int64_t>::max() / 4 ? std::numeric_limits<std::int64_t>::max()
                                                                      : 4 * max_results;
      auto text = MemoryChunk::search_text(pool, body->query, body->sources, text_limit);
      if (!text) return std::unexpected(text.error());
      // The limit is applied again because the two lists together can hold more than max_results;
      // a negative limit keeps all merged hits.
      return merge_hybrid_results(std::move(hits), std::move(*text), memory_keep_count(max_results), min_score);
    }
    std::vector<MemorySearchResult> out;
    for (auto& [chunk, similarity] : hits) out.push_back(MemorySearchResult::from_chunk(std::move(chunk), similarity));
    return out;
  });
  auto results = co_await std::move(op);
  if (!results) co_return ApiError(results.error()).into_response();
  co_return ok(std::move(*results));
}

awaitable<http::Response> search_entries(const AppState& state, http::Request& req) {
  auto body = http::json_body<MemoryEntrySearchBody>(req);
  if (!body) co_return std::move(body.error());
  // Zero and negative limits become 1, which also keeps the later cast to an unsigned count from
  // wrapping.
  const std::int64_t max_results = std::max<std::int64_t>(body->max_results.value_or(kSearchDefaultMaxResults), 1);
  const double min_score = body->min_score.value_or(kSearchDefaultMinScore);
  auto op = blocking([&]() -> std::expected<std::vector<MemoryEntrySearchResult>, db::DbError> {
    const auto& pool = state.db.pool();
    std::vector<std::pair<MemoryEntry, double>> vector_hits;
    if (body->embedding) {
      auto candidates = MemoryEntry::find_with_embeddings(pool);
      if (!candidates) return std::unexpected(candidates.error());
      const auto query = narrow_query_vector(*body->embedding);
      for (auto& e : *candidates) {
        auto vector = db::models::parse_embedding_text(e.embedding);
        // A row whose stored vector cannot be parsed is skipped, so it does not fail the whole
        // search.
        if (!vector) continue;
        const double similarity = utils::cosine_similarity(query, *vector);
        // Only positive similarity counts as a hit, so unrelated (0) and opposed (below 0) vectors
        // drop out. The entry is moved only after its vector has been compared.
        if (similarity > 0) vector_hits.emplace_back(std::move(e), similarity);
      }
    }
    std::vector<MemoryEntry> text_hits;
    const auto trimmed = utils::trim_whitespace(body->query);
    // A query of nothing but spaces skips the text search, since the pattern would shrink to "%%"
    // and match any text.
    if (!trimmed.empty()) {
      auto found = MemoryEntry::search_text(pool, "%" + std::string(trimmed) + "%", max_results);
      if (!found) return std::unexpected(found.error());
      text_hits = std::move(*found);
    }
    // Any vector hit leads to the merge even when hybrid is off. The plain text list below is
    // reached only with hybrid off and no vector hit, for instance when no embedding was sent.
    if (body->hybrid.value_or(false) || !vector_hits.empty())
      return merge_memory_entry_results(std::move(vector_hits), std::move(text_hits),
                                        static_cast<std::size_t>(max_results), min_score);
    std::vector<MemoryEntrySearchResult> out;
    // The score comes from the position in the list: 1.0 for the first hit, 0.5 for the second,
    // 0.25 for the fourth.
    for (std::size_t p = 0; p < text_hits.size(); ++p) {
      auto& e = text_hits[p];
      out.push_back({std::move(e.id), std::move(e.text), std::move(e.category), e.importance, std::move(e.created_at),
                     1.0 / static_cast<double>(p + 1), "text"});
    }
    return out;
  });
  auto results = co_await std::move(op);
  if (!results) co_return ApiError(results.error()).into_response();
  co_return ok(std::move(*results));
}

awaitable<http::Response> get_chunk(const AppState& state, http::Request& req) {
  auto q = http::query<MemoryGetQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return MemoryChunk::find_by_path(state.db.pool(), q->path); });
  auto chunks = co_await std::move(op);
  if (!chunks) co_return ApiError(chunks.error()).into_response();
  // With neither bound given, all chunks of the path are returned. With only lines given, the
  // window starts at 0.
  if (q->from || q->lines) {
    const std::int64_t from = q->from.value_or(0);
    std::optional<std::int64_t> end;  // none: no upper end, also when the sum overflows
    if (q->lines) {
      std::int64_t sum = 0;
      // An overflow upwards leaves the window open at the top. A negative count that overflows
      // downwards sets the end to the smallest value, which no start line can be below, so no
      // chunk is kept.
      if (!__builtin_add_overflow(from, *q->lines, &sum)) end = sum;
      else if (*q->lines < 0) end = std::numeric_limits<std::int64_t>::min();
    }
    std::erase_if(*chunks, [&](const MemoryChunk& c) { return c.end_line < from || (end && c.start_line >= *end); });
  }
  co_return ok(std::move(*chunks));
}

// The value is passed on as the lookup returned it; only an unusable key or a failed read gives an
// error reply here.
awaitable<http::Response> get_meta(const AppState& state, http::Request& req) {
  auto key = http::path_text(req, "key");
  if (!key) co_return std::move(key.error());
  auto op = blocking([&] { return db::models::get_memory_meta(state.db.pool(), *key); });
  auto value = co_await std::move(op);
  if (!value) co_return ApiError(value.error()).into_response();
  co_return ok(std::move(*value));
}

}  // namespace zq::server::routes::memory
