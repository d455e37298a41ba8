// Chunks, files, summaries, legacy entries and the embedding cache over
// loopback on a real database.
#include "server/routes/memory/memory_routes_fixture.h"

namespace zq::server::routes::testing {
namespace {

using MemoryStoreRoutes = MemoryRoutesTest;

// The status tells the faults apart: 415 for a missing or wrong content type, 400 for a body that
// is not JSON or a query string that does not fit, 422 for JSON that lacks a field or has one of
// the wrong type.
TEST_F(MemoryStoreRoutes, BodiesThatDoNotFitAreRefusedBeforeAnyWrite) {
  // A content_type of nullopt sends the request without that header. In the files batch the first
  // item is complete and only the second lacks its source, so the whole body has to be checked
  // before the first insert. The batch route also insists on chunk_type, which the single-chunk
  // route fills in by itself.
  struct Case {
    std::string target;
    std::string body;
    std::optional<std::string> content_type;
    unsigned status;
    std::string contains;
  } cases[] = {
      {"/api/memory/chunks", Json(chunk("c", "p", 1)).dump(), "text/plain", 415, "Content-Type"},
      {"/api/memory/files", R"({"path":"p"})", std::nullopt, 415, "Content-Type"},
      {"/api/memory/store", "{", "application/json", 400, "parse"},
      {"/api/memory/chunks", R"({"id":"c","path":"p","end_line":2,"text":"t"})", "application/json", 422,
       "missing field `start_line`"},
      {"/api/memory/store", R"({"text":"t"})", "application/json", 422, "missing field `embedding`"},
      {"/api/memory/embedding-cache", R"({"provider":"p","model":"m","hash":"h","embedding":"[]","dims":1.5})",
       "application/json", 422, "dims"},
      {"/api/memory/files/batch", R"({"files":[{"path":"a","source":"s"},{"path":"b"}]})", "application/json", 422,
       "missing field `source`"},
      {"/api/memory/chunks/batch",
       R"({"chunks":[{"id":"c","path":"p","source":"s","start_line":1,"end_line":2,"text":"t"}]})",
       "application/json", 422, "missing field `chunk_type`"},
  };
  // The target and body go into the failure message because the cases share these two checks.
  for (const auto& c : cases) {
    auto r = send("POST", c.target, c.body, c.content_type);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body << ": " << r.body;
    EXPECT_NE(r.body.find(c.contains), std::string::npos) << r.body;
  }
  // The required hash is missing here, and the limit below is no number; both are query faults and
  // so answer 400, not 422.
  EXPECT_EQ(send("GET", "/api/memory/embedding-cache/lookup?provider=p&model=m", "", std::nullopt).status, 400u);
  EXPECT_EQ(send("GET", "/api/memory/chunks/for-summary?limit=x", "", std::nullopt).status, 400u);
  // Counts cannot be negative, so one sum of zero proves all three tables empty.
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM memory_chunks) + (SELECT count(*) FROM memory_files) +"
                  " (SELECT count(*) FROM memory_entries)"),
            0);
}

// Posting an id again updates its row, and the fields left out fall into two groups: source,
// chunk_type and language go back to their defaults, while embedding and summary keep the stored
// value.
TEST_F(MemoryStoreRoutes, ASingleChunkTakesDefaultsAndKeepsWhatItDoesNotSend) {
  // These four fields are set to something other than their defaults, so the second post shows
  // which are reset and which survive.
  auto first = chunk("c", "p", 1);
  first["chunk_type"] = "code";
  first["language"] = "rust";
  first["embedding"] = "[1,2]";
  first["summary"] = "s";
  EXPECT_TRUE(data(call("POST", "/api/memory/chunks", first)).is_null());
  // Built by hand because chunk() already fills source and chunk_type. The embedding is sent as an
  // explicit null, which must count as not sent and leave "[1,2]" in place.
  auto second = Json{{"id", "c"}, {"path", "p"}, {"start_line", 1}, {"end_line", 2}, {"text", "u"},
                     {"embedding", nullptr}};
  data(call("POST", "/api/memory/chunks", second));
  auto row = db::fetch_one<std::tuple<std::string, std::string, std::optional<std::string>, std::string,
                                      std::optional<std::string>>>(
      state_->db.pool(), "SELECT source, chunk_type, language, embedding, summary FROM memory_chunks");
  ASSERT_TRUE(row);
  // chunk_type went from code to markdown and language from rust to null, while the embedding and
  // the summary are those of the first post.
  EXPECT_EQ(*row, std::make_tuple(std::string("memory"), std::string("markdown"), std::optional<std::string>(),
                                  std::string("[1,2]"), std::optional<std::string>("s")));
}

TEST_F(MemoryStoreRoutes, ABatchIsWrittenWholeOrNotAtAll) {
  // An empty batch is a success that wrote nothing, not a bad request.
  EXPECT_EQ(data(call("POST", "/api/memory/chunks/batch", Json{{"chunks", Json::array()}})),
            Json({{"inserted", 0}}));
  // The trigger fails the third of five inserts, when c1 and c2 have already gone in. Without a
  // transaction around the batch the count below would be 2 instead of 0.
  sql("CREATE TRIGGER refuse_third BEFORE INSERT ON memory_chunks WHEN new.id = 'c3'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Json five = Json::array();
  for (int i = 1; i <= 5; ++i) five.push_back(chunk("c" + std::to_string(i), "p", i));
  expect_internal_error(call("POST", "/api/memory/chunks/batch", Json{{"chunks", five}}));
  EXPECT_EQ(count("SELECT count(*) FROM memory_chunks"), 0);
  // The trigger has to go before the retry, which sends c3 again.
  sql("DROP TRIGGER refuse_third");
  five.push_back(chunk("c1", "moved", 1));  // the same id twice: the later wins, both count
  // The answer counts items handled, not rows: six items over five distinct ids leave five rows.
  EXPECT_EQ(data(call("POST", "/api/memory/chunks/batch", Json{{"chunks", five}})), Json({{"inserted", 6}}));
  EXPECT_EQ(count("SELECT count(*) FROM memory_chunks"), 5);
  EXPECT_EQ(count("SELECT count(*) FROM memory_chunks WHERE path = 'moved'"), 1);

  // The second file has no hash, which is optional, while source is required for each item of a
  // batch.
  auto files = Json::array({{{"path", "a"}, {"source", "s"}, {"hash", "h"}}, {{"path", "b"}, {"source", "s"}}});
  EXPECT_EQ(data(call("POST", "/api/memory/files/batch", Json{{"files", files}})), Json({{"inserted", 2}}));
  EXPECT_EQ(count("SELECT count(*) FROM memory_files"), 2);
}

// The remaining count covers all chunks without a summary beyond those returned, so for each limit
// here the two numbers add up to 30.
TEST_F(MemoryStoreRoutes, ChunksForSummaryAreLimitedAndCounted) {
  Json thirty = Json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back(chunk("c" + std::to_string(i), i < 15 ? "b.md" : "a.md", 100 - i));
  data(call("POST", "/api/memory/chunks/batch", Json{{"chunks", thirty}}));
  // The default limit is 20. A negative limit returns everything, while zero returns no chunk but
  // still gives the count.
  struct Case {
    std::string query;
    std::size_t returned;
    int remaining;
  } cases[] = {{"", 20, 10}, {"?limit=0", 0, 30}, {"?limit=500", 30, 0}, {"?limit=-1", 30, 0}, {"?limit=3", 3, 27}};
  for (const auto& c : cases) {
    // The payload has a data list of its own beside remaining_count, hence the second lookup by
    // "data".
    auto d = data(call("GET", "/api/memory/chunks/for-summary" + c.query));
    EXPECT_EQ(d["data"].size(), c.returned) << c.query;
    EXPECT_EQ(d["remaining_count"], c.remaining) << c.query;
  }
  // By path, then line: a.md's line 71 before its line 85, and all of a.md before b.md.
  auto first = data(call("GET", "/api/memory/chunks/for-summary?limit=2"))["data"];
  EXPECT_EQ(first[0], Json({{"id", "c29"}, {"path", "a.md"}, {"start_line", 71}, {"end_line", 72}, {"text", "t"},
                            {"language", nullptr}, {"symbol_name", nullptr}, {"symbol_type", nullptr},
                            {"hash", nullptr}}));
  EXPECT_EQ(first[1]["id"], "c28");

  // One summary is empty and the other names a chunk that does not exist. The unknown id is
  // skipped without failing the request, so one update is reported, and the omitted model is
  // recorded as "unknown".
  auto written = data(call("POST", "/api/memory/chunks/summaries",
                           Json{{"summaries", {{{"chunk_id", "c29"}, {"summary", ""}}, {{"chunk_id", "nope"},
                                                                                       {"summary", "x"}}}}}));
  EXPECT_EQ(written, Json({{"updated", 1}, {"model", "unknown"}}));
  EXPECT_EQ(count("SELECT count(*) FROM memory_chunks WHERE summary_model = 'unknown'"), 1);
  // An empty summary still counts as done: c29 has left the queue, and 29 of the 30 remain.
  EXPECT_EQ(data(call("GET", "/api/memory/chunks/for-summary?limit=0"))["remaining_count"], 29);
  // With nothing to write, the reply still repeats the model it was given.
  EXPECT_EQ(data(call("POST", "/api/memory/chunks/summaries", Json{{"summaries", Json::array()}, {"model", "m"}})),
            Json({{"updated", 0}, {"model", "m"}}));
}

// In byte order Z (0x5A) comes before a (0x61), so Z.md leads the list; an order that ignores case
// would put it last.
TEST_F(MemoryStoreRoutes, FilesAreListedInByteOrderAndDeletedByTheRestOfThePath) {
  for (const char* p : {"a/b/c.md", "Z.md", "b.md"})
    data(call("POST", "/api/memory/files", Json{{"path", p}, {"hash", "h"}}));
  data(call("POST", "/api/memory/chunks", chunk("in", "a/b/c.md", 1)));
  data(call("POST", "/api/memory/chunks", chunk("other", "a/b", 1)));
  auto files = data(call("GET", "/api/memory/files"));
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], Json({{"path", "Z.md"}, {"source", "memory"}, {"hash", "h"}, {"mtime", nullptr},
                            {"size", nullptr}}));
  // The slashes belong to the path being deleted, so the route has to take the rest of the URL and
  // not a single segment.
  EXPECT_TRUE(data(call("DELETE", "/api/memory/files/a/b/c.md")).is_null());
  EXPECT_EQ(count("SELECT count(*) FROM memory_files WHERE path = 'a/b/c.md'"), 0);
  // The file's chunk went with it, and the chunk left is "other".
  EXPECT_EQ(count("SELECT count(*) FROM memory_chunks"), 1);
  // Deleting a file that was never stored answers the same null as a real deletion.
  EXPECT_TRUE(data(call("DELETE", "/api/memory/files/never/there.md")).is_null());
}

TEST_F(MemoryStoreRoutes, LegacyEntriesAreStoredWithDefaultsListedAndDeleted) {
  auto stored = data(call("POST", "/api/memory/store", Json{{"text", "remember"}, {"embedding", "[]"}}));
  EXPECT_EQ(stored["importance"], 0.7);
  EXPECT_EQ(stored["category"], "other");
  EXPECT_EQ(stored["embedding"], "[]");
  // 36 characters is the length of a UUID in its usual text form, 32 digits and 4 hyphens.
  EXPECT_EQ(stored["id"].get<std::string>().size(), 36u);
  auto listed = data(call("GET", "/api/memory/entries"));
  ASSERT_EQ(listed.size(), 1u);
  // The listing must give back the very object the store call answered, including its generated
  // fields.
  EXPECT_EQ(listed[0], stored);
  // An unknown entry is a 404 here, unlike an unknown file, which is deleted without complaint.
  const auto unknown = call("DELETE", "/api/memory/entries/unknown");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(json(unknown)["message"], "Memory entry not found");
  EXPECT_TRUE(data(call("DELETE", "/api/memory/entries/" + stored["id"].get<std::string>())).is_null());
  EXPECT_EQ(count("SELECT count(*) FROM memory_entries"), 0);
}

// A lookup matches provider, model and hash exactly and sees only rows stored without a
// provider_key.
TEST_F(MemoryStoreRoutes, TheCacheHandsBackTheTextAsSentAndOnlyForTheEmptyProviderKey) {
  // The uneven spaces and the exponent would not survive being parsed and written out again, so an
  // equal string proves that the text is kept as sent. The dims of 7 do not match the three
  // numbers and are accepted all the same.
  const std::string vector = "[1, 2.5e-3 ,3]";
  data(call("POST", "/api/memory/embedding-cache",
            Json{{"provider", "p"}, {"model", "m"}, {"hash", "h"}, {"embedding", vector}, {"dims", 7}}));
  data(call("POST", "/api/memory/embedding-cache",
            Json{{"provider", "p"}, {"model", "m"}, {"provider_key", "k"}, {"hash", "k"}, {"embedding", "[0]"}}));
  EXPECT_EQ(data(call("GET", "/api/memory/embedding-cache/lookup?provider=p&model=m&hash=h")), vector);
  // The row with hash k exists, but it was stored under provider_key k, so this lookup does not
  // find it.
  EXPECT_TRUE(data(call("GET", "/api/memory/embedding-cache/lookup?provider=p&model=m&hash=k")).is_null());
  // Provider names are compared with case: P is not p.
  EXPECT_TRUE(data(call("GET", "/api/memory/embedding-cache/lookup?provider=P&model=m&hash=h")).is_null());

  // Clearing all memory leaves the cache; clearing the cache empties it.
  data(call("POST", "/api/memory/chunks", chunk("c", "p", 1)));
  data(call("POST", "/api/memory/files", Json{{"path", "p"}}));
  EXPECT_EQ(data(call("DELETE", "/api/memory/clear")),
            Json({{"chunks_deleted", 1}, {"entries_deleted", 0}, {"files_deleted", 1}}));
  // Both cache rows are still there, including the one that the lookup above could not reach.
  EXPECT_EQ(count("SELECT count(*) FROM memory_embedding_cache"), 2);
  EXPECT_EQ(data(call("DELETE", "/api/memory/embedding-cache/clear")), Json({{"deleted", 2}}));
  // Clearing an empty cache is a success with a count of zero.
  EXPECT_EQ(data(call("DELETE", "/api/memory/embedding-cache/clear")), Json({{"deleted", 0}}));
}

}  // namespace
}  // namespace zq::server::routes::testing
