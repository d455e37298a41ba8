/*
 * Pins the ranking arithmetic with hand-computed scores, using records built in memory and no
 * database. Two small helpers make a chunk or an entry that carries just an id, since the merges
 * key on nothing else. The hybrid merge and the reuse score run through tables of cases, while the
 * entry merge and the vector ranking check single lists step by step.
 */
#include "server/routes/memory/ranking.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zq::server::routes::memory {
namespace {

using db::models::MemoryChunk;
using db::models::MemoryEntry;

MemoryChunk ranked_chunk(std::string id) {
  MemoryChunk c;
  c.id = std::move(id);
  return c;
}
MemoryEntry ranked_entry(std::string id) {
  MemoryEntry e;
  e.id = std::move(id);
  return e;
}

TEST(MemoryRanking, HybridMergeSumsBothPartsAndDropsBelowTheThreshold) {
  // `text` lists ids in keyword order, so an id's position sets its share. In the first case B
  // gets 0.7 × 0.5 + 0.3 / 1 = 0.65 and overtakes A at 0.7 × 0.9 = 0.63.
  struct Case {
    std::vector<std::pair<std::string, double>> vector;
    std::vector<std::string> text;
    std::size_t max_results;
    std::vector<std::pair<std::string, double>> expected;
  } cases[] = {
      {{{"A", 0.9}, {"B", 0.5}}, {"B", "C"}, 6, {{"B", 0.65}, {"A", 0.63}}},  // C at 0.15 dropped
      {{}, {"A", "B", "C", "D"}, 6, {{"A", 0.3}, {"B", 0.15}}},               // threshold 0.105
      {{{"A", 0.9}}, {"A"}, 0, {}},
      {{{"A", 0.9}, {"B", 0.8}}, {}, 1, {{"A", 0.63}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<MemoryChunk, double>> vector;
    for (const auto& [id, s] : c.vector) vector.emplace_back(ranked_chunk(id), s);
    std::vector<MemoryChunk> text;
    for (const auto& id : c.text) text.push_back(ranked_chunk(id));
    // min_score is 0.35 for each case. In the last one B reaches 0.56 and would pass, so it is
    // max_results that cuts it.
    auto merged = merge_hybrid_results(std::move(vector), std::move(text), c.max_results, 0.35);
    // Fatal on a mismatch, as the loop below indexes `expected` by the merged size.
    ASSERT_EQ(merged.size(), c.expected.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
      EXPECT_EQ(merged[i].id, c.expected[i].first);
      EXPECT_NEAR(merged[i].score, c.expected[i].second, 1e-9);
    }
  }
}

TEST(MemoryRanking, EntryMergeKeepsVectorAsTheSourceOfAnEntryFoundBothWays) {
  std::vector<std::pair<MemoryEntry, double>> vector;
  vector.emplace_back(ranked_entry("A"), 0.8);
  // A sums 0.7 × 0.8 + 0.3 = 0.86. With min_score 0.0 even C, third in the text list, stays at
  // 0.1.
  auto merged = merge_memory_entry_results(std::move(vector), {ranked_entry("A"), ranked_entry("B"), ranked_entry("C")},
                                           10, 0.0);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].source, "vector");
  EXPECT_NEAR(merged[0].score, 0.86, 1e-9);
  EXPECT_EQ(merged[2].id, "C");
  EXPECT_EQ(merged[2].source, "text");
  EXPECT_NEAR(merged[2].score, 0.1, 1e-9);
  // Without vector hits the threshold falls to 0.105, so B at 0.15 stays and C at 0.1 goes.
  auto text_only = merge_memory_entry_results({}, {ranked_entry("A"), ranked_entry("B"), ranked_entry("C")}, 10, 0.35);
  ASSERT_EQ(text_only.size(), 2u);
  EXPECT_NEAR(text_only[1].score, 0.15, 1e-9);
}

TEST(MemoryRanking, TheReuseScoreAgesByWholeDaysInEitherTimeForm) {
  // A fixed `now` keeps the ages constant: the rows dated May 22 are 10 days old (factor 0.8),
  // April 17 is 45 days (0.6) and February 1 is 120 days (0.4).
  const auto now = *utils::parse_timestamp("2026-06-01T12:00:00Z");
  struct Case {
    std::string updated_at;
    double similarity, staleness, expected;
  } cases[] = {
      {"2026-06-01T12:00:00Z", 0.9, 0.2, 0.72},
      {"2026-05-22T12:00:00+00:00", 0.9, 0.2, 0.576},
      {"2026-05-22 12:00:00.000", 0.9, 0.2, 0.576},  // the database's form, read as UTC
      {"2026-04-17T12:00:00Z", 0.9, 0.2, 0.432},
      {"2026-02-01T12:00:00Z", 0.9, 0.2, 0.288},
      {"2026-05-25T12:00:01Z", 0.9, 0.2, 0.72},      // just under 7 days
      {"2026-07-01T00:00:00Z", 0.9, 0.2, 0.72},      // in the future
      {"yesterday", 0.9, 0.2, 0.72},
      {"2026-02-01T12:00:00Z", 0.9, 1.0, 0.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(calculate_reuse_score(c.updated_at, c.similarity, c.staleness, now), c.expected, 1e-9)
        << c.updated_at;
}

TEST(MemoryRanking, VectorRankingKeepsPositiveScoresInCandidateOrderOnTies) {
  std::vector<MemoryChunk> candidates;
  // a and c point the same way as the query and tie at 1 despite their lengths; b is orthogonal
  // and scores 0; d has three numbers against the query's two; e does not parse.
  for (auto [id, v] : {std::pair{"a", "[1,0]"}, {"b", "[0,1]"}, {"c", "[2,0]"}, {"d", "[1,0,0]"}, {"e", "x"}}) {
    auto c = ranked_chunk(id);
    c.embedding = v;
    candidates.push_back(c);
  }
  const std::vector<float> query{1, 0};
  // `candidates` is copied into the call, so the same list can serve the second call below.
  auto hits = rank_chunks_by_vector(candidates, query, -1);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].first.id, "a");
  EXPECT_EQ(hits[1].first.id, "c");
  EXPECT_EQ(rank_chunks_by_vector(candidates, query, 1).size(), 1u);
}

}  // namespace
}  // namespace zq::server::routes::memory
