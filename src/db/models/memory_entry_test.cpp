/*
 * Runs the memory entry models against a migrated database and pins the stored defaults, the
 * full-text index, vector ranking, filters and the parsing of embedding text. The fixture's
 * helpers reduce entries to their texts, so a test can compare plain string lists. Rows go in
 * through create and are then read back by search, list or id, which checks the stored row
 * together with what is derived from it. The last test needs no database, since it only parses
 * strings.
 */
#include "db/models/memory_entry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/query.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

class MemoryEntryTest : public test::MigratedDbTest {
 protected:
  // A failed insert is recorded but does not stop the test: the caller gets a default-built entry
  // instead of an access to an empty result. The error text is evaluated only when the expectation
  // fails, so error() is not called on a success.
  UnifiedMemoryEntry create(CreateUnifiedMemoryEntry d) {
    auto e = UnifiedMemoryEntry::create(pool(), d);
    EXPECT_TRUE(e) << e.error().message();
    return e.value_or(UnifiedMemoryEntry{});
  }
  std::vector<std::string> texts(const std::expected<std::vector<UnifiedMemoryEntry>, DbError>& found) {
    EXPECT_TRUE(found) << found.error().message();
    std::vector<std::string> out;
    for (const auto& e : found.value_or(std::vector<UnifiedMemoryEntry>{})) out.push_back(e.text);
    return out;
  }
  // Both optional filters stay open and the limit is ten, so only the query decides what is found.
  std::vector<std::string> fts(std::string_view q) {
    return texts(UnifiedMemoryEntry::search_fts(pool(), q, std::nullopt, std::nullopt, 10));
  }
  std::vector<std::pair<std::string, double>> vector_hits(std::vector<float> q,
                                                          std::optional<MemoryProjectBytes> project = {}) {
    auto hits = UnifiedMemoryEntry::search_vector(pool(), q, std::nullopt, project, 10);
    EXPECT_TRUE(hits) << hits.error().message();
    std::vector<std::pair<std::string, double>> out;
    // value_or returns a fresh vector, which the loop keeps alive while the references point into
    // it. The order is kept, because tests compare the ranking.
    for (auto& [e, s] : hits.value_or(std::vector<std::pair<UnifiedMemoryEntry, double>>{}))
      out.emplace_back(e.text, s);
    return out;
  }
};

TEST_F(MemoryEntryTest, ACreateWithOnlyTextStoresTheDefaults) {
  auto e = create({.text = "x"});
  // Checking through the JSON form covers the stored defaults and the output at once. The
  // embedding and the metadata come out as strings holding JSON text, not as a nested array or
  // object.
  auto json = nlohmann::json::parse(utils::json::to_json(e));
  EXPECT_EQ(json["embedding"], "[]");
  EXPECT_EQ(json["importance"], 0.7);
  EXPECT_EQ(json["category"], "other");
  EXPECT_EQ(json["scope"], "global");
  EXPECT_EQ(json["project_id"], nullptr);
  EXPECT_EQ(json["title"], "");
  EXPECT_EQ(json["source"], "user");
  EXPECT_EQ(json["memory_type"], "F");
  EXPECT_EQ(json["metadata"], "{}");
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["expired"], 0);
  EXPECT_EQ(json["access_count"], 0);
  EXPECT_EQ(json["created_at"], json["updated_at"]);
  EXPECT_EQ(e.id.size(), 36u);
  // The project is written and read as its byte values.
  auto p = create({.text = "y", .project_id = MemoryProjectBytes{0, 255, 7}});
  // 0 and 255 are the two ends of a byte, so a signed or text conversion would show up here.
  // Reading takes no string in place of the array, as the next check shows.
  EXPECT_EQ(nlohmann::json::parse(utils::json::to_json(p))["project_id"], nlohmann::json::array({0, 255, 7}));
  auto read = utils::json::from_json<CreateUnifiedMemoryEntry>(R"({"text":"t","project_id":"0000"})");
  EXPECT_FALSE(read);
  // A basic-form entry is a unified one with the defaults.
  ASSERT_TRUE(MemoryEntry::create(pool(), "basic", "b", "[1]", 0.2, "c"));
  auto basic = UnifiedMemoryEntry::find_by_id(pool(), "basic");
  ASSERT_TRUE(basic && *basic);
  EXPECT_EQ((*basic)->scope, "global");
  // Three rows: the two made through the fixture and the one in basic form, all in the same table.
  EXPECT_EQ(MemoryEntry::find_all(pool())->size(), 3u);
}

TEST_F(MemoryEntryTest, TheFullTextIndexFollowsEveryChange) {
  auto e = create({.text = "alpha words", .title = "first"});
  EXPECT_EQ(fts("alpha"), std::vector<std::string>{"alpha words"});
  EXPECT_EQ(fts("first"), std::vector<std::string>{"alpha words"});

  // Only the text is given. The title must survive, the version goes from 1 to 2, and the index
  // must drop the old word as well as gain the new one.
  ASSERT_TRUE(UnifiedMemoryEntry::update(pool(), e.id, {.text = "beta words"}));
  EXPECT_TRUE(fts("alpha").empty());
  EXPECT_EQ(fts("beta"), std::vector<std::string>{"beta words"});
  auto updated = *UnifiedMemoryEntry::find_by_id(pool(), e.id);
  EXPECT_EQ(updated->version, 2);
  EXPECT_EQ(updated->title, "first");
  EXPECT_EQ(updated->created_at, e.created_at);
  // A touch re-indexes the row too and keeps it findable.
  ASSERT_TRUE(UnifiedMemoryEntry::touch(pool(), e.id));
  EXPECT_EQ(fts("beta"), std::vector<std::string>{"beta words"});

  // The result is the number of rows removed, so a second delete of the same id gives 0 and not an
  // error.
  ASSERT_EQ(*MemoryEntry::delete_(pool(), e.id), 1);
  EXPECT_TRUE(fts("beta").empty());
  EXPECT_EQ(*MemoryEntry::delete_(pool(), e.id), 0);
  // The index table is counted directly, because a search could come back empty while a stale
  // index row was still there.
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM memory_entries_fts"), 0);
}

TEST_F(MemoryEntryTest, ASupersededEntryLeavesListsAndSearchesAndKeepsItsMetadata) {
  // The entry has a matching word and a matching vector, so the empty results below can only come
  // from its being superseded.
  auto e = create({.text = "gamma", .embedding = "[1,0]", .metadata = R"({"keep":1})"});
  ASSERT_TRUE(UnifiedMemoryEntry::supersede(pool(), e.id, "first"));
  // The second call overwrites superseded_by, leaves the keep key alone and does not raise the
  // version, which is still 1 below.
  ASSERT_TRUE(UnifiedMemoryEntry::supersede(pool(), e.id, "second"));
  EXPECT_TRUE(fts("gamma").empty());
  EXPECT_TRUE(vector_hits({1, 0}).empty());
  EXPECT_TRUE(texts(UnifiedMemoryEntry::list_by_scope(pool(), "global", std::nullopt, std::nullopt, 10)).empty());
  auto found = *UnifiedMemoryEntry::find_by_id(pool(), e.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->expired, 1);
  EXPECT_EQ(found->version, 1);
  // Both sides are parsed, so key order and spacing in the stored text do not matter.
  EXPECT_EQ(nlohmann::json::parse(found->metadata), nlohmann::json::parse(R"({"keep":1,"superseded_by":"second"})"));
  // Basic-form reads still see it.
  EXPECT_EQ(MemoryEntry::find_with_embeddings(pool())->size(), 1u);
  // Unknown ids change nothing and are no error.
  EXPECT_TRUE(UnifiedMemoryEntry::supersede(pool(), "nope", "x"));
  EXPECT_TRUE(UnifiedMemoryEntry::touch(pool(), "nope"));
  EXPECT_TRUE(UnifiedMemoryEntry::update(pool(), "nope", {.text = "t"}));
}

TEST_F(MemoryEntryTest, AnyTextSearchesAsWordsAndNoneIsFullTextSyntax) {
  create({.text = "it's the user's name: foo (draft) - x OR y"});
  // This row is there for the query "search": a word must match whole, so the beginning of
  // "searchable" is no hit.
  create({.text = "searchable"});
  const std::vector<std::string> hit{"it's the user's name: foo (draft) - x OR y"};
  // Each word of a query must occur in the text, and operators count as words. "x OR" hits because
  // the text holds both "x" and "or", while "a OR" and "x AND y" miss for want of "a" and "and". A
  // query without any word, such as "*" or the empty one, finds nothing.
  const struct {
    const char* query;
    bool hits;
  } cases[] = {{"it's", true},  {"\"user's", true},  {"name:foo", true}, {"foo)", true},  {"(draft", true},
               {"-x", true},    {"x OR", true},       {"y*", true},       {"a OR", false}, {"NOT", false},
               {"*", false},    {"\"", false},        {"'", false},       {"search", false}, {"", false},
               {"near(x y)", false}, {"^x", true},    {"x AND y", false}};
  for (const auto& c : cases) {
    auto found = UnifiedMemoryEntry::search_fts(pool(), c.query, std::nullopt, std::nullopt, 10);
    // A query that broke the index syntax would come back as an error, which must not pass for an
    // empty result.
    ASSERT_TRUE(found) << c.query << ": " << found.error().message();
    EXPECT_EQ(texts(std::move(found)), c.hits ? hit : std::vector<std::string>{}) << c.query;
  }
}

TEST_F(MemoryEntryTest, VectorSearchKeepsPositiveScoresInReadOrderAndSkipsWhatDoesNotCompare) {
  // Against the query [1,0] the cosine is 1 for [1,0] and [3,0], since length does not count, and
  // 2/√5, about 0.89, for [2,1]. The two ties keep the order they were created in.
  create({.text = "tie-1", .embedding = "[1,0]"});
  create({.text = "best", .embedding = "[2,1]"});
  create({.text = "tie-2", .embedding = "[3,0]"});
  create({.text = "orthogonal", .embedding = "[0,1]"});   // similarity 0
  create({.text = "opposite", .embedding = "[-1,0]"});
  create({.text = "longer", .embedding = "[1,0,0]"});
  create({.text = "broken", .embedding = "[1,"});
  create({.text = "words", .embedding = "[\"a\",1]"});
  create({.text = "empty", .embedding = ""});
  create({.text = "none"});
  auto hits = vector_hits({1, 0});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].first, "tie-1");
  EXPECT_EQ(hits[1].first, "tie-2");
  EXPECT_EQ(hits[2].first, "best");
  // Turning the query to [1,0.5] makes it parallel to [2,1], which now scores 1 while the ties
  // drop to about 0.89.
  EXPECT_EQ(vector_hits({1, 0.5f}).front().first, "best");
  // A zero query has no direction to compare, so nothing scores above 0.
  EXPECT_TRUE(vector_hits({0, 0}).empty());
  // Of the ten rows, only the empty string and the default "[]" count as missing. The malformed
  // and non-numeric texts count as present, although a search skips them.
  EXPECT_EQ(*MemoryEntry::count_with_embeddings(pool()), 8);
  EXPECT_EQ(MemoryEntry::find_missing_embeddings(pool(), 10)->size(), 2u);
  EXPECT_EQ(MemoryEntry::find_missing_embeddings(pool(), 1)->size(), 1u);
}

TEST_F(MemoryEntryTest, ProjectFiltersCompareBytesAndAnEmptyFilterIsABlob) {
  const MemoryProjectBytes p(16, 1);
  create({.text = "project", .embedding = "[1]", .project_id = p});
  create({.text = "empty-id", .embedding = "[1]", .project_id = MemoryProjectBytes{}});
  create({.text = "no-project", .embedding = "[1]"});
  // The vectors are equal, so the filter alone decides the result. No filter lets all three
  // through, while an empty project matches only the stored empty one and not the row without a
  // project.
  struct Case {
    std::optional<MemoryProjectBytes> filter;
    std::vector<std::string> texts;
  } cases[] = {
      {std::nullopt, {"project", "empty-id", "no-project"}},
      {p, {"project"}},
      {MemoryProjectBytes{}, {"empty-id"}},
      {MemoryProjectBytes(16, 2), {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (auto& [text, score] : vector_hits({1}, c.filter)) got.push_back(text);
    EXPECT_EQ(got, c.texts);
    // The list must apply the same filter as the vector search, and a limit of -1 cuts nothing
    // off.
    EXPECT_EQ(texts(UnifiedMemoryEntry::list_by_scope(pool(), "global", c.filter, std::nullopt, -1)).size(),
              c.texts.size());
  }
}

TEST_F(MemoryEntryTest, ScopeListsRankByImportanceThenRecentUpdate) {
  auto a = create({.text = "a", .importance = 0.5});
  create({.text = "b", .importance = 0.9});
  create({.text = "c", .importance = 0.5, .category = "decision"});
  create({.text = "elsewhere", .scope = "project"});
  // Entries a and c tie at importance 0.5, so a far later update time puts a first. Setting it
  // directly avoids depending on how close together the inserts ran.
  ASSERT_TRUE(execute(pool(), "UPDATE memory_entries SET updated_at = '2099-01-01 00:00:00.000' WHERE id = ?", a.id));
  EXPECT_EQ(texts(UnifiedMemoryEntry::list_by_scope(pool(), "global", std::nullopt, std::nullopt, 10)),
            (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(texts(UnifiedMemoryEntry::list_by_scope(pool(), "global", std::nullopt, "decision", 10)),
            std::vector<std::string>{"c"});
  EXPECT_EQ(texts(UnifiedMemoryEntry::list_by_scope(pool(), "global", std::nullopt, std::nullopt, 1)).size(), 1u);
}

TEST(MemoryEmbeddingTextTest, OnlyArraysOfNumbersRead) {
  EXPECT_EQ(parse_embedding_text("[1, 2.5e0, -3]"), (std::vector<float>{1, 2.5f, -3}));
  EXPECT_EQ(parse_embedding_text("[]"), std::vector<float>{});
  // Unreadable text gives no value, which differs from "[]", a valid vector of length 0. A single
  // element that is not a number rejects the whole text.
  for (const char* bad : {"", "[1,", "{\"a\":1}", "[\"1\"]", "[[1]]", "1"})
    EXPECT_EQ(parse_embedding_text(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace zq::db::models
