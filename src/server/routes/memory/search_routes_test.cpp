// Chunk and legacy-entry searches, the line window and the settings read,
// over loopback on a real database.
#include "server/routes/memory/memory_routes_fixture.h"

#include <cmath>

namespace zq::server::routes::testing {
namespace {

// Rows are seeded with SQL rather than through the routes, so a test can fix the update time,
// leave the embedding null or store text that is no vector at all.
class MemorySearchRoutes : public MemoryRoutesTest {
 protected:
  // An omitted embedding is bound as null. Chunks that keep the default time tie with each other,
  // so a test that checks order by age has to pass its own updated_at.
  void add_chunk(const std::string& id, const std::string& text, std::optional<std::string> embedding = {},
                 const std::string& source = "memory", const std::string& updated_at = "2026-01-01 00:00:00.000") {
    sql("INSERT INTO memory_chunks (id, path, source, start_line, end_line, text, embedding, updated_at)"
        " VALUES (?, 'p', ?, 1, 2, ?, ?, ?)",
        id, source, text, embedding, updated_at);
  }
  // Keeps the order of the reply, so comparing the result checks the ranking as well as which
  // chunks were found.
  std::vector<std::string> ids(const Json& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h["id"]);
    return out;
  }
  Json post_search(Json body) { return data(call("POST", "/api/memory/search", std::move(body))); }
};

// Text hits come newest first: new (2 January), old (1 January), then empty-source (31 December).
TEST_F(MemorySearchRoutes, TextSearchUsesLikeWildcardsAndScoresOne) {
  add_chunk("new", "Costs 500 coins", {}, "memory", "2026-01-02 00:00:00.000");
  add_chunk("old", "a_b", {}, "scan");
  add_chunk("empty-source", "zzz", {}, "", "2025-12-31 00:00:00.000");
  // "costs%2050%25" decodes to "costs 50%". As a LIKE pattern its % matches the "0 coins" of
  // "Costs 500 coins", and case is ignored; taken literally it would find nothing. A missing q
  // finds nothing, a negative max_results lifts the limit, and names in the sources list are
  // trimmed.
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {}},
      {"?max_results=5", {}},
      {"?q=costs%2050%25", {"new"}},
      {"?q=a_b", {"old"}},
      {"?q=%25", {"new", "old", "empty-source"}},
      {"?q=%25&max_results=1", {"new"}},
      {"?q=%25&max_results=-1", {"new", "old", "empty-source"}},
      {"?q=%25&sources=scan,%20memory", {"new", "old"}},
      {"?q=%25&sources=", {"empty-source"}},  // one empty name
  };
  for (const auto& c : cases) {
    auto hits = data(call("GET", "/api/memory/search" + c.query));
    EXPECT_EQ(ids(hits), c.ids) << c.query;
    for (const auto& h : hits) EXPECT_EQ(h["score"], 1.0);
  }
  // Comparing the whole object also fixes the set of keys, so a field added to the hit fails here.
  auto hit = data(call("GET", "/api/memory/search?q=costs"))[0];
  EXPECT_EQ(hit, Json({{"id", "new"}, {"path", "p"}, {"source", "memory"}, {"start_line", 1}, {"end_line", 2},
                       {"text", "Costs 500 coins"}, {"score", 1.0}, {"summary", nullptr}}));
  // POST without a vector: an empty query matches every chunk, an empty source list filters nothing.
  EXPECT_EQ(ids(post_search({{"query", ""}, {"sources", Json::array()}, {"max_results", 2}})),
            (std::vector<std::string>{"new", "old"}));
}

// Chunks d and e appear in no result: d has three numbers against the query's two, and e does not
// parse. Such rows are passed over and do not fail the search.
TEST_F(MemorySearchRoutes, VectorSearchRanksEveryCandidateAndMergesOnlyWhenAskedWithAQuery) {
  add_chunk("a", "alpha", "[1,0]");
  add_chunk("b", "beta keyword", "[0.5,0.5]", "memory", "2026-01-03 00:00:00.000");
  // The dates matter for the merge: b is newer than c, so it is the first keyword hit and scores
  // 1, while c is second and scores 1/2, which gives 0.3 × 0.5 = 0.15.
  add_chunk("c", "keyword only", {}, "memory", "2026-01-02 00:00:00.000");
  add_chunk("d", "other length", "[1,0,0]");
  add_chunk("e", "broken", "[1,");
  const Json v = Json::array({1, 0});
  // The cosine of b is 0.5 / 0.707 = 0.707, below the 0.9 asked for, yet b is returned: without
  // hybrid, min_score does not cut the list.
  EXPECT_EQ(ids(post_search({{"query", "x"}, {"embedding", v}, {"min_score", 0.9}})),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids(post_search({{"query", ""}, {"embedding", v}, {"hybrid", true}})),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(post_search({{"query", "x"}, {"embedding", Json::array({1, 0, 0, 0})}}).empty());
  // a: 0.7; b: 0.7 × 0.707 + 0.3 = 0.795; c: text only, 0.15, below 0.35.
  auto merged = post_search({{"query", "keyword"}, {"embedding", v}, {"hybrid", true}});
  // By vector alone a leads with 1 against 0.707; the keyword match is what lifts b above it.
  ASSERT_EQ(ids(merged), (std::vector<std::string>{"b", "a"}));
  EXPECT_NEAR(merged[0]["score"].get<double>(), 0.7 * std::sqrt(0.5) + 0.3, 1e-6);
  // The source filter applies to vector candidates too: a and b both have source memory, so
  // neither is left.
  EXPECT_EQ(ids(post_search({{"query", "x"}, {"embedding", v}, {"sources", Json::array({"none"})}})),
            std::vector<std::string>{});
}

TEST_F(MemorySearchRoutes, EntrySearchScoresTextHitsByPositionAndMergesWithAnyVectorHit) {
  // Importance falls while the creation date rises, so hi coming first shows that text hits are
  // ordered by importance and not by age.
  sql("INSERT INTO memory_entries (id, text, embedding, importance, category, created_at) VALUES"
      " ('hi', 'note one', '[1,0]', 0.9, 'c', '2026-01-01'),"
      " ('mid', 'note two', '[]', 0.5, 'c', '2026-01-02'),"
      " ('lo', 'note three', '[0,1]', 0.1, 'c', '2026-01-03')");
  auto search = [&](Json body) { return data(call("POST", "/api/memory/entries/search", std::move(body))); };
  // Against [-1,0] hi has cosine -1 and lo 0, and mid has no numbers, so there is no vector hit
  // and the text scores stand unweighted. The blanks around the query are trimmed.
  auto text = search({{"query", " note "}, {"embedding", Json::array({-1, 0})}});
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[0], Json({{"id", "hi"}, {"text", "note one"}, {"category", "c"}, {"importance", 0.9},
                           {"created_at", "2026-01-01"}, {"score", 1.0}, {"source", "text"}}));
  // The score is one over the position: 1, 1/2, 1/3.
  EXPECT_NEAR(text[2]["score"].get<double>(), 1.0 / 3, 1e-12);
  // A query of blanks is empty once trimmed and finds nothing, where untrimmed spaces would match
  // the texts.
  EXPECT_TRUE(search({{"query", "   "}}).empty());
  // Here zero and negative limits are raised to 1, unlike the chunk search, where a negative limit
  // means no limit.
  EXPECT_EQ(search({{"query", "note"}, {"max_results", 0}}).size(), 1u);
  EXPECT_EQ(search({{"query", "note"}, {"max_results", -4}}).size(), 1u);
  // hi is a vector hit and the first text hit: 0.7 + 0.3; mid and lo only text (0.15, 0.1) are dropped.
  auto merged = search({{"query", "note"}, {"embedding", Json::array({1, 0})}});
  ASSERT_EQ(merged.size(), 1u);
  // An entry found both ways is reported once, as a vector hit.
  EXPECT_EQ(merged[0]["source"], "vector");
  EXPECT_NEAR(merged[0]["score"].get<double>(), 1.0, 1e-9);
}

TEST_F(MemorySearchRoutes, TheLineWindowAndSettings) {
  sql("INSERT INTO memory_chunks (id, path, start_line, end_line, text) VALUES"
      " ('early', 'f', 1, 4, 't'), ('span', 'f', 12, 30, 't'), ('late', 'f', 15, 16, 't')");
  auto window = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const auto& c : data(call("GET", "/api/memory/get?path=f" + q))) out.push_back(c["id"]);
    return out;
  };
  EXPECT_EQ(window(""), (std::vector<std::string>{"early", "span", "late"}));
  EXPECT_EQ(window("&from=5"), (std::vector<std::string>{"span", "late"}));
  EXPECT_EQ(window("&from=10&lines=5"), std::vector<std::string>{"span"});
  // Without from, the window starts at the top of the file.
  EXPECT_EQ(window("&lines=5"), std::vector<std::string>{"early"});
  // 10 plus this count does not fit in a signed 64-bit integer. The window must then be
  // open-ended; a wrapped sum would be negative and match nothing.
  EXPECT_EQ(window("&from=10&lines=9223372036854775807"), (std::vector<std::string>{"span", "late"}));
  EXPECT_EQ(call("GET", "/api/memory/get").status, 400u);

  // A key that was never set answers null data.
  EXPECT_TRUE(data(call("GET", "/api/memory/meta/memory.mode")).is_null());
  sql("INSERT INTO memory_meta (key, value) VALUES ('memory.mode', 'vector')");
  EXPECT_EQ(data(call("GET", "/api/memory/meta/memory.mode")), "vector");
}

}  // namespace
}  // namespace zq::server::routes::testing
