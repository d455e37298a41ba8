/*
 * Turns raw search hits into ordered, cut-off result lists. The two merges follow one path: vector
 * hits go into a RankingTable first, text hits are added on top under the same id, and ranked()
 * then filters, sorts and cuts the sums. Chunk ranking by cosine similarity and the reuse score
 * stand apart from the table. Nothing is kept between calls; inputs arrive by value or as
 * read-only views.
 */
#include "server/routes/memory/ranking.h"

#include "utils/values/math.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>

namespace zq::server::routes::memory {

namespace {

constexpr double kRankingVectorWeight = 0.7;
constexpr double kRankingTextWeight = 0.3;
constexpr double kRankingTextOnlyThreshold = 0.3;

// Hits summed per id in first-seen order, so that equal scores come out in
// a fixed order after the stable sort.
template <class Item>
struct RankingTable {
  std::vector<std::pair<Item, double>> items;
  // Maps an id to its position in `items`. Positions hold only while `items` does nothing but
  // grow, so no entry may be erased or reordered before the last call of at().
  std::unordered_map<std::string, std::size_t> index;

  // The entry of `id`, inserted by `make` when new.
  template <class Make>
  std::pair<Item, double>& at(const std::string& id, Make make) {
    // items.size() is read before the append, so it is the position the new entry will take. For a
    // known id `make` does not run and the first stored item stays. The returned reference is good
    // only until the next insertion, which may reallocate `items`.
    auto [it, inserted] = index.try_emplace(id, items.size());
    if (inserted) items.emplace_back(make(), 0.0);
    return items[it->second];
  }

  // Callable only on an rvalue: erasing and sorting leave `index` pointing at wrong positions, so
  // the table is used up here.
  std::vector<std::pair<Item, double>> ranked(bool had_vector_hits, std::size_t limit, double min_score) && {
    // A keyword hit alone earns at most 0.3, so an unscaled min_score of 0.35 would drop each one.
    // Scaled it is 0.105, which keeps positions 0 and 1 (0.3 and 0.15) and drops position 2 (0.1).
    const double threshold = had_vector_hits ? min_score : kRankingTextOnlyThreshold * min_score;
    // Runs before the sort because a NaN score would break the ordering the comparison must give.
    std::erase_if(items, [&](const auto& item) { return !(item.second >= threshold); });  // NaN never passes
    std::ranges::stable_sort(items, [](const auto& a, const auto& b) { return a.second > b.second; });
    if (items.size() > limit) items.resize(limit);
    return std::move(items);
  }
};

}  // namespace

std::vector<db::models::MemorySearchResult> merge_hybrid_results(
    std::vector<std::pair<db::models::MemoryChunk, double>> vector_hits,
    std::vector<db::models::MemoryChunk> keyword_hits, std::size_t max_results, double min_score) {
  RankingTable<db::models::MemoryChunk> table;
  // Judged by the incoming list, so the full min_score applies even when no vector hit reaches it.
  const bool had_vector_hits = !vector_hits.empty();
  for (auto& [chunk, similarity] : vector_hits)
    table.at(chunk.id, [&] { return chunk; }).second += kRankingVectorWeight * similarity;
  for (std::size_t p = 0; p < keyword_hits.size(); ++p)
    table.at(keyword_hits[p].id, [&] { return keyword_hits[p]; }).second +=
        kRankingTextWeight / static_cast<double>(p + 1);
  std::vector<db::models::MemorySearchResult> out;
  for (auto& [chunk, score] : std::move(table).ranked(had_vector_hits, max_results, min_score))
    out.push_back(db::models::MemorySearchResult::from_chunk(std::move(chunk), score));
  return out;
}

std::vector<MemoryEntrySearchResult> merge_memory_entry_results(
    std::vector<std::pair<db::models::MemoryEntry, double>> vector_hits,
    std::vector<db::models::MemoryEntry> text_hits, std::size_t limit, double min_score) {
  struct Hit {
    db::models::MemoryEntry entry;
    // Set only when the entry is created, which is why the vector loop must run before the text
    // loop.
    const char* source;
  };
  RankingTable<Hit> table;
  const bool had_vector_hits = !vector_hits.empty();
  for (auto& [entry, similarity] : vector_hits)
    table.at(entry.id, [&] { return Hit{entry, "vector"}; }).second += kRankingVectorWeight * similarity;
  for (std::size_t r = 0; r < text_hits.size(); ++r)
    table.at(text_hits[r].id, [&] { return Hit{text_hits[r], "text"}; }).second +=
        kRankingTextWeight / static_cast<double>(r + 1);
  std::vector<MemoryEntrySearchResult> out;
  for (auto& [hit, score] : std::move(table).ranked(had_vector_hits, limit, min_score)) {
    auto& e = hit.entry;
    out.push_back({std::move(e.id), std::move(e.text), std::move(e.category), e.importance, std::move(e.created_at),
                   score, hit.source});
  }
  return out;
}

std::vector<float> narrow_query_vector(const std::vector<double>& v) {
  std::vector<float> out(v.size());
  std::ranges::transform(v, out.begin(), [](double x) { return static_cast<float>(x); });
  return out;
}

std::vector<std::pair<db::models::MemoryChunk, double>> rank_chunks_by_vector(std::vector<db::models::MemoryChunk> candidates,
                                                                  std::span<const float> query, std::int64_t limit) {
  std::vector<std::pair<db::models::MemoryChunk, double>> hits;
  for (auto& c : candidates) {
    if (!c.embedding) continue;
    auto vector = db::models::parse_embedding_text(*c.embedding);
    if (!vector) continue;
    const double similarity = utils::cosine_similarity(query, *vector);
    // The test also drops a NaN similarity. The chunk is moved only here, after its embedding has
    // been parsed.
    if (similarity > 0) hits.emplace_back(std::move(c), similarity);
  }
  std::ranges::stable_sort(hits, [](const auto& a, const auto& b) { return a.second > b.second; });
  if (limit >= 0 && hits.size() > static_cast<std::size_t>(limit)) hits.resize(static_cast<std::size_t>(limit));
  return hits;
}

double calculate_reuse_score(std::string_view updated_at, double similarity, double staleness,
                             utils::Timestamp now) {
  using std::chrono::duration_cast;
  const utils::Timestamp then = utils::parse_timestamp(updated_at).value_or(now);
  // Negative for a time in the future, which then falls under the 7-day limit and keeps factor
  // 1.0.
  const auto age = duration_cast<std::chrono::seconds>(now - then).count();
  double factor = 1.0;
  if (age >= 7 * 86400) {
    // Whole days, rounded down: 29 days and 23 hours count as 29 and still give 0.8.
    const auto days = age / 86400;
    factor = days < 30 ? 0.8 : days < 90 ? 0.6 : 0.4;
  }
  return similarity * (1.0 - staleness) * factor;
}

}  // namespace zq::server::routes::memory
