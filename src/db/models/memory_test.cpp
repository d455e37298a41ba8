/*
 * Runs the chunk, file, embedding cache, settings and status models against a migrated database,
 * and checks which JSON bodies the upsert records accept. Most of the tests turn on what a second
 * write to the same key does: a chunk keeps some of its old fields, while files, cached vectors
 * and settings are replaced. The fixture builds chunks with the optional fields unset, and a test
 * fills in just those it is about. The record tests at the end need no database.
 */
#include "db/models/memory.h"

#include <gtest/gtest.h>

#include "db/models/memory_entry.h"
#include "db/query.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using utils::json::from_json;

class MemoryStoreTest : public test::MigratedDbTest {
 protected:
  // The vector, summary and language stay unset, so an upsert of a plain chunk also shows what
  // null does to a stored row. Only the start line matters to the tests; the end line simply
  // follows it.
  static ChunkUpsertData chunk(std::string id, std::string path, std::int64_t line, std::string text = "t",
                               std::string source = "memory") {
    return {.id = std::move(id), .path = std::move(path), .source = std::move(source), .start_line = line,
            .end_line = line + 1, .text = std::move(text), .chunk_type = "markdown"};
  }
  void upsert(const ChunkUpsertData& c) {
    auto done = MemoryChunk::upsert(pool(), c);
    // A fatal assertion leaves only this helper, so the calling test records the failure and runs
    // on.
    ASSERT_TRUE(done) << done.error().message();
  }
  std::vector<std::string> ids(const std::expected<std::vector<MemoryChunk>, DbError>& chunks) {
    EXPECT_TRUE(chunks) << chunks.error().message();
    std::vector<std::string> out;
    // The path is joined to the id so that one comparison shows both which chunk came back and
    // where it is filed.
    for (const auto& c : chunks.value_or(std::vector<MemoryChunk>{})) out.push_back(c.id + "@" + c.path);
    return out;
  }
};

TEST_F(MemoryStoreTest, AnUpsertKeepsTheStoredVectorAndSummaryButClearsWhatItLeavesOut) {
  auto first = chunk("c1", "a.md", 1);
  first.embedding = "[1,2]";
  first.summary = "sum";
  first.summary_model = "m";
  first.language = "rust";
  first.chunk_type = "code";
  upsert(first);
  upsert(chunk("c1", "b.md", 5, "new"));  // null vector, summary and language; moved to b.md

  // The id alone identifies a chunk. Writing c1 again with another path moves it, so the old path
  // must be empty and the count must stay at 1.
  auto a = MemoryChunk::find_by_path(pool(), "a.md");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->empty());
  auto b = MemoryChunk::find_by_path(pool(), "b.md");
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 1u);
  const auto& c = b->front();
  // A null vector, summary or summary model keeps the stored value, so indexing a chunk again does
  // not discard them. A null language does overwrite: "rust" is gone afterwards.
  EXPECT_EQ(c.embedding, "[1,2]");
  EXPECT_EQ(c.summary, "sum");
  EXPECT_EQ(c.summary_model, "m");
  EXPECT_EQ(c.language, std::nullopt);
  EXPECT_EQ(c.chunk_type, "markdown");
  EXPECT_EQ(c.text, "new");
  EXPECT_EQ(c.start_line, 5);
  EXPECT_EQ(*MemoryChunk::count(pool()), 1);
}

TEST_F(MemoryStoreTest, ChunksOfAPathComeByStartLine) {
  // The later line goes in first, so insertion order cannot produce the expected result.
  upsert(chunk("late", "p", 30));
  upsert(chunk("early", "p", 2));
  EXPECT_EQ(ids(MemoryChunk::find_by_path(pool(), "p")), (std::vector<std::string>{"early@p", "late@p"}));
}

TEST_F(MemoryStoreTest, TheSourceFilterBindsEachNameAndAnEmptyListFiltersNothing) {
  // The quote in "a'b" would end a string literal if names were pasted into the SQL, and the row
  // named "a" would show a name cut short.
  upsert(chunk("q", "p", 1, "needle", "a'b"));
  upsert(chunk("m", "p", 2, "needle", "memory"));
  upsert(chunk("x", "p", 3, "needle", "a"));
  // An empty list behaves like no list and finds all three rows, whereas a plain IN over no names
  // would match none. The last name would match every row if it were read as SQL, but as a bound
  // value it equals no source.
  struct Case {
    std::optional<std::vector<std::string>> sources;
    std::size_t hits;
  } cases[] = {{std::nullopt, 3}, {std::vector<std::string>{}, 3},
               {std::vector<std::string>{"a'b"}, 1}, {std::vector<std::string>{"a'b", "memory"}, 2},
               {std::vector<std::string>{"') OR 1=1 --"}, 0}};
  for (const auto& c : cases) {
    auto found = MemoryChunk::search_text(pool(), "needle", c.sources, 10);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->size(), c.hits);
  }
  auto only = MemoryChunk::search_text(pool(), "needle", std::vector<std::string>{"a'b"}, 10);
  EXPECT_EQ(only->front().source, "a'b");
  // The embedded-chunk read filters the same way.
  auto vec = chunk("v", "p", 4, "v", "a'b");
  vec.embedding = "[1]";
  upsert(vec);
  EXPECT_EQ(ids(MemoryChunk::find_with_embeddings(pool(), std::vector<std::string>{"a'b"})),
            std::vector<std::string>{"v@p"});
  // The chunk m has the source "memory" but no vector, and v has a vector but another source, so
  // nothing meets both conditions.
  EXPECT_TRUE(MemoryChunk::find_with_embeddings(pool(), std::vector<std::string>{"memory"})->empty());
}

TEST_F(MemoryStoreTest, TextSearchTreatsPercentAndUnderscoreAsWildcardsAndReadsSummaries) {
  upsert(chunk("n", "p", 1, "costs 500 coins"));
  auto summarised = chunk("s", "p", 2, "nothing here");
  summarised.summary = "the summary mentions Needle";
  upsert(summarised);
  // "50%" matches the "50" in "500" with anything after it, and "5_0" matches "500" with the
  // underscore standing for the middle 0. Neither string occurs literally in the text.
  EXPECT_EQ(MemoryChunk::search_text(pool(), "50%", std::nullopt, 10)->size(), 1u);
  EXPECT_EQ(MemoryChunk::search_text(pool(), "5_0", std::nullopt, 10)->size(), 1u);
  // The word is only in the summary and is written "Needle" there, so this covers the second
  // column and the ignored case together.
  EXPECT_EQ(ids(MemoryChunk::search_text(pool(), "needle", std::nullopt, 10)), std::vector<std::string>{"s@p"});
  EXPECT_TRUE(MemoryChunk::search_text(pool(), "needle", std::nullopt, 0)->empty());
}

TEST_F(MemoryStoreTest, UnsummarizedChunksComeByPathThenLineAndASummaryTakesThemOut) {
  upsert(chunk("b1", "b.md", 1));
  upsert(chunk("a10", "a.md", 10));
  upsert(chunk("a1", "a.md", 1));
  // The full order is a1, a10, b1, and the limit of 2 cuts off b1 even though it was stored first.
  EXPECT_EQ(ids(MemoryChunk::find_unsummarized(pool(), 2)), (std::vector<std::string>{"a1@a.md", "a10@a.md"}));
  // Only a null summary counts as unsummarized, so an empty one takes a1 out and leaves a10 and
  // b1. The result is the number of rows changed, 0 for an unknown id.
  EXPECT_EQ(*MemoryChunk::set_summary(pool(), "a1", "", "m"), 1);  // the empty text is a summary
  EXPECT_EQ(*MemoryChunk::set_summary(pool(), "nope", "s", "m"), 0);
  EXPECT_EQ(*MemoryChunk::count_unsummarized(pool()), 2);
}

TEST_F(MemoryStoreTest, FilesListInByteOrderAndADeleteTakesThePathsChunks) {
  // In byte order "A" (65) comes before "a" (97), which a listing that ignores case would not
  // guarantee.
  for (const char* p : {"b.md", "A.md", "a.md"}) {
    ASSERT_TRUE(MemoryFile::upsert(pool(), {.path = p, .source = "memory", .hash = "h", .mtime = 1, .size = 2}));
  }
  // The path is the key, so this replaces the third file and the count stays at 3. Unlike a chunk,
  // a file keeps nothing from the old row.
  ASSERT_TRUE(MemoryFile::upsert(pool(), {.path = "a.md", .source = "full_scan"}));  // hash, mtime, size cleared
  auto files = MemoryFile::find_all(pool());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].path, "A.md");
  EXPECT_EQ((*files)[1].source, "full_scan");
  EXPECT_EQ((*files)[1].hash, std::nullopt);
  upsert(chunk("c", "a.md", 1));
  upsert(chunk("d", "b.md", 1));
  ASSERT_TRUE(MemoryFile::delete_with_chunks(pool(), "a.md"));
  // Deleting a path that was never stored succeeds and must leave b.md and its chunk in place.
  ASSERT_TRUE(MemoryFile::delete_with_chunks(pool(), "never.md"));
  EXPECT_EQ(*MemoryChunk::count(pool()), 1);
  EXPECT_EQ(MemoryFile::find_all(pool())->size(), 2u);
}

TEST_F(MemoryStoreTest, TheCacheKeyIncludesTheProviderKeyAndAStoreReplacesVectorAndDims) {
  // The two entries differ in the provider key alone. The vector is kept as the text given, so the
  // space and "2e0" come back unchanged.
  ASSERT_TRUE(put_cached_embedding(pool(), "p", "m", "", "h", "[1, 2e0]", 2));
  ASSERT_TRUE(put_cached_embedding(pool(), "p", "m", "k", "h", "[3]", std::nullopt));
  EXPECT_EQ(*get_cached_embedding(pool(), "p", "m", "", "h"), "[1, 2e0]");
  EXPECT_EQ(*get_cached_embedding(pool(), "p", "m", "k", "h"), "[3]");
  // Model names compare by exact case, and a miss is an empty value rather than an error.
  EXPECT_EQ(*get_cached_embedding(pool(), "p", "M", "", "h"), std::nullopt);
  // Storing without dims must clear the earlier 2, because it described the vector just replaced.
  ASSERT_TRUE(put_cached_embedding(pool(), "p", "m", "", "h", "[9]", std::nullopt));
  EXPECT_EQ(*get_cached_embedding(pool(), "p", "m", "", "h"), "[9]");
  EXPECT_EQ(*fetch_one<std::optional<std::int64_t>>(pool(), "SELECT dims FROM memory_embedding_cache WHERE "
                                                            "provider_key = ''"),
            std::nullopt);
  // Two rows are removed, which also shows that the second store under the same key did not add
  // one.
  EXPECT_EQ(*clear_cached_embeddings(pool()), 2);
}

TEST_F(MemoryStoreTest, SettingsAreReplacedByKey) {
  EXPECT_EQ(*get_memory_meta(pool(), "memory.mode"), std::nullopt);
  ASSERT_TRUE(set_memory_meta(pool(), "memory.mode", "vector"));
  ASSERT_TRUE(set_memory_meta(pool(), "memory.mode", "file"));
  EXPECT_EQ(*get_memory_meta(pool(), "memory.mode"), "file");
}

TEST_F(MemoryStoreTest, TheStatusCountsEveryTableAndAnEmptyVectorTextAsPresent) {
  auto empty = chunk("e", "p", 1);
  // For chunks only null means no vector, so this empty text is counted. Memory entries differ:
  // there an empty text counts as missing.
  empty.embedding = "";
  upsert(empty);
  upsert(chunk("n", "p", 2));
  ASSERT_TRUE(MemoryFile::upsert(pool(), {.path = "p", .source = "memory"}));
  ASSERT_TRUE(MemoryEntry::create(pool(), "id", "t", "[]", 0.7, "other"));
  ASSERT_TRUE(put_cached_embedding(pool(), "p", "m", "", "h", "[1]", 1));
  auto s = MemoryStatus::load(pool());
  ASSERT_TRUE(s) << s.error().message();
  // The exact text is compared, which fixes the names and the order of the fields as well as the
  // counts.
  EXPECT_EQ(utils::json::to_json(*s),
            R"({"total_chunks":2,"chunks_with_embeddings":1,"total_files":1,"total_entries":1,)"
            R"("embedding_cache_size":1})");
}

TEST(MemoryRecordsTest, UpsertItemsNeedSourceAndChunkTypeAndIgnoreOtherKeys) {
  // The first body reads in spite of the extra key "x". The others each break one rule, and the
  // error has to name the field concerned.
  struct Case {
    const char* body;
    const char* error;  // empty: reads
  } cases[] = {
      {R"({"id":"i","path":"p","source":"s","start_line":1,"end_line":2,"text":"t","chunk_type":"code","x":1})", ""},
      {R"({"id":"i","path":"p","source":"s","start_line":1,"end_line":2,"text":"t"})", "missing field `chunk_type`"},
      {R"({"id":"i","path":"p","start_line":1,"end_line":2,"text":"t","chunk_type":"code"})",
       "missing field `source`"},
      {R"({"id":"i","id":"j","path":"p","source":"s","start_line":1,"end_line":2,"text":"t","chunk_type":"c"})",
       "duplicate field `id`"},
  };
  for (const auto& c : cases) {
    auto read = from_json<ChunkUpsertData>(c.body);
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << c.body;
    } else {
      ASSERT_FALSE(read) << c.body;
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error().to_string();
    }
  }
  auto file = from_json<FileUpsertData>(R"({"path":"p","hash":null})");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().to_string().find("missing field `source`"), std::string::npos);
}

}  // namespace
}  // namespace zq::db::models
