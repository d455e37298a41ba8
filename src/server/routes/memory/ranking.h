// How the memory searches rank: the merge of vector and keyword hits of
// chunks and of legacy entries, and the reuse score of a research plan. Pure;
// thread-safe.
#pragma once

#include "db/models/memory.h"
#include "db/models/memory_entry.h"
#include "utils/values/time.h"

#include <boost/describe.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::server::routes::memory {

// One hit of the legacy entry search: `source` "vector" or "text".
struct MemoryEntrySearchResult {
  std::string id;
  std::string text;
  std::string category;
  double importance = 0;
  std::string created_at;
  double score = 0;
  std::string source;
};
BOOST_DESCRIBE_STRUCT(MemoryEntrySearchResult, (), (id, text, category, importance, created_at, score, source))

// 0.7 × similarity per vector hit plus 0.3 / (p + 1) for the keyword hit at
// position p, summed per chunk id; kept from `min_score` up (0.3 × `min_score`
// without vector hits), highest first, at most `max_results`.
std::vector<db::models::MemorySearchResult> merge_hybrid_results(
    std::vector<std::pair<db::models::MemoryChunk, double>> vector_hits,
    std::vector<db::models::MemoryChunk> keyword_hits, std::size_t max_results, double min_score);

// The same rule keyed by entry id; an entry the vector list held is "vector".
std::vector<MemoryEntrySearchResult> merge_memory_entry_results(
    std::vector<std::pair<db::models::MemoryEntry, double>> vector_hits,
    std::vector<db::models::MemoryEntry> text_hits, std::size_t limit, double min_score);

// A query vector's numbers narrowed to 32-bit floats.
std::vector<float> narrow_query_vector(const std::vector<double>& v);

// The candidates whose stored vector scores above 0 against `query`, highest
// first (ties in candidate order), at most `limit` (negative: all). A vector
// that does not parse leaves its chunk out.
std::vector<std::pair<db::models::MemoryChunk, double>> rank_chunks_by_vector(
    std::vector<db::models::MemoryChunk> candidates, std::span<const float> query, std::int64_t limit);

// similarity × (1 − staleness) × an age factor of `updated_at` (RFC 3339, or
// the database's form read as UTC; unreadable text is `now`): 1.0 under 7
// days, 0.8 under 30, 0.6 under 90, else 0.4.
double calculate_reuse_score(std::string_view updated_at, double similarity, double staleness, utils::Timestamp now);

}  // namespace zq::server::routes::memory
