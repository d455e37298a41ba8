// Unified memory entries over loopback on a real database.
#include "server/routes/memory/memory_routes_fixture.h"

#include <chrono>
#include <thread>

namespace zq::server::routes::testing {
namespace {

// Entries are created through the route, so they carry the defaults a client would get, and
// listed() returns their texts in reply order, so comparisons check the sorting too.
class UnifiedEntryRoutes : public MemoryRoutesTest {
 protected:
  Json create(Json body) { return data(call("POST", "/api/memory/unified/entries", std::move(body))); }
  // The query includes its leading question mark, or is empty for the plain list.
  std::vector<std::string> listed(const std::string& query) {
    std::vector<std::string> out;
    for (const auto& e : data(call("GET", "/api/memory/unified/entries" + query))) out.push_back(e["text"]);
    return out;
  }
};

// The key count fixes the shape of the reply: a field added to the entry or taken from it has to
// change the 19 here.
TEST_F(UnifiedEntryRoutes, ACreatedEntryComesBackWholeWithItsDefaults) {
  auto e = create({{"text", "x"}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys.size(), 19u);
  EXPECT_EQ(e["scope"], "global");
  EXPECT_EQ(e["memory_type"], "F");
  // The metadata is a string that holds JSON, not a nested object.
  EXPECT_EQ(e["metadata"], "{}");
  EXPECT_EQ(e["project_id"], nullptr);
  auto bytes = Json::array();
  // In a create body and in the reply a project id is an array of 16 byte values, here 0 to 15.
  // The list and search routes take UUID text instead, and that form is refused in a create body,
  // as the next request shows.
  for (int i = 0; i < 16; ++i) bytes.push_back(i);
  EXPECT_EQ(create({{"text", "y"}, {"project_id", bytes}})["project_id"], bytes);
  auto r = call("POST", "/api/memory/unified/entries",
                Json{{"text", "z"}, {"project_id", "00000000-0000-0000-0000-000000000000"}});
  EXPECT_EQ(r.status, 422u) << r.body;
  // A title alone is not enough, because text is the required field.
  EXPECT_EQ(send("POST", "/api/memory/unified/entries", R"({"title":"t"})").status, 422u);
}

TEST_F(UnifiedEntryRoutes, AReadIsCountedAfterItsReply) {
  const std::string id = create({{"text", "x"}})["id"];
  // The first read still shows 0, because the reply is built before that read is counted.
  EXPECT_EQ(data(call("GET", "/api/memory/unified/entries/" + id))["access_count"], 0);
  // The touch runs on its own after the reply; the next read shows it once it has.
  Json later;
  // Waits for at most 500 pauses of 10 ms, about five seconds, and stops as soon as the count has
  // moved.
  for (int i = 0; i < 500; ++i) {
    later = data(call("GET", "/api/memory/unified/entries/" + id));
    if (later["access_count"] != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Each pass of the loop is a read that is itself counted, so the number seen may be higher than
  // 1.
  EXPECT_GE(later["access_count"].get<int>(), 1);
  EXPECT_TRUE(later["last_accessed_at"].is_string());

  auto missing = call("GET", "/api/memory/unified/entries/nope");
  // A missing entry answers 400 with the id in its message, where the legacy delete route uses
  // 404.
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(json(missing)["message"], "Entry not found: nope");
}

TEST_F(UnifiedEntryRoutes, ListsFilterByScopeProjectAndCategoryAndAQuerySearchesEveryScope) {
  const std::string project = "0f0e0d0c-0b0a-4908-8706-050403020100";
  auto bytes = Json::array();
  // The same parser turns the text into bytes here and in the route, so the entry stored with
  // these bytes is the one that the text in the query must find.
  const auto uuid = *utils::Uuid::parse(project);
  for (auto b : uuid.bytes) bytes.push_back(b);
  create({{"text", "global low"}, {"importance", 0.1}});
  create({{"text", "global high"}, {"importance", 0.9}, {"category", "decision"}});
  create({{"text", "project one"}, {"scope", "project"}, {"project_id", bytes}});
  // The project entry is absent because a list without a scope covers only global ones.
  EXPECT_EQ(listed(""), (std::vector<std::string>{"global high", "global low"}));
  EXPECT_EQ(listed("?category=decision"), std::vector<std::string>{"global high"});
  // The entry was stored with bytes and is found by UUID text, so the two forms must agree on byte
  // order.
  EXPECT_EQ(listed("?scope=project&project_id=" + project), std::vector<std::string>{"project one"});
  EXPECT_EQ(listed("?limit=1"), std::vector<std::string>{"global high"});
  // The hit is neither global nor in category decision: with q the default scope falls away and
  // the category is ignored.
  EXPECT_EQ(listed("?q=one&category=decision"), std::vector<std::string>{"project one"});
  // A scope that is named still restricts a text query; both texts containing "global" lie outside
  // it.
  EXPECT_EQ(listed("?q=global&scope=project"), std::vector<std::string>{});
  // A malformed project id gives an empty list on both paths, neither an error nor the unfiltered
  // result.
  for (const char* q : {"?scope=project&project_id=not-a-uuid", "?q=one&project_id=not-a-uuid"})
    EXPECT_EQ(listed(q), std::vector<std::string>{}) << q;
  // %22 is a double quote. Left open, it would be a syntax error if it reached the full-text
  // engine as part of the query language.
  EXPECT_EQ(call("GET", "/api/memory/unified/entries?q=%22open").status, 200u);  // searched as text
  EXPECT_EQ(call("GET", "/api/memory/unified/entries?limit=many").status, 400u);
}

TEST_F(UnifiedEntryRoutes, DeleteAnswersTheRowsRemoved) {
  const std::string id = create({{"text", "x"}})["id"];
  EXPECT_EQ(data(call("DELETE", "/api/memory/unified/entries/" + id)), Json({{"deleted", 1}}));
  // Deleting twice is no error; the count tells the caller that nothing was left to remove.
  EXPECT_EQ(data(call("DELETE", "/api/memory/unified/entries/" + id)), Json({{"deleted", 0}}));
  // The path is known but not for this method, hence 405 and not 404.
  EXPECT_EQ(call("PATCH", "/api/memory/unified/entries/" + id).status, 405u);
}

// The four entries cover the cases: one matches vector and word exactly, one has cosine 0.707 to
// [1,0], one has no embedding, and one lies in another scope.
TEST_F(UnifiedEntryRoutes, SearchPutsVectorHitsFirstAndFillsWithFullTextHits) {
  const std::string both = create({{"text", "shared word"}, {"embedding", "[1,0]"}})["id"];
  create({{"text", "near word"}, {"embedding", "[1,1]"}});
  create({{"text", "word only"}});
  create({{"text", "word gone"}, {"embedding", "[1,0]"}, {"scope", "project"}});
  auto search = [&](Json body) { return data(call("POST", "/api/memory/unified/entries/search", std::move(body))); };
  auto hits = search({{"query", "word"}, {"embedding", {1, 0}}, {"scope", "global"}});
  // Three hits and not more: the first two also match the word but are listed once, and the
  // project entry is kept out by the scope.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0]["id"], both);
  EXPECT_EQ(hits[0]["source"], "vector");
  EXPECT_NEAR(hits[0]["score"].get<double>(), 1.0, 1e-6);
  EXPECT_EQ(hits[1]["source"], "vector");
  // The id and the time are generated, so they are copied from the hit itself; the comparison then
  // checks the other values and the exact set of keys.
  EXPECT_EQ(hits[2], Json({{"id", hits[2]["id"]}, {"title", ""}, {"text", "word only"}, {"scope", "global"},
                           {"category", "other"}, {"memory_type", "F"}, {"score", 0.5}, {"source", "fts"},
                           {"updated_at", hits[2]["updated_at"]}}));
  // The two vector hits use up the limit, leaving no room for the text hit.
  EXPECT_EQ(search({{"query", "word"}, {"embedding", {1, 0}}, {"limit", 2}, {"scope", "global"}}).size(), 2u);
  // Without a scope the project entry counts too, which makes four.
  EXPECT_EQ(search({{"query", "word"}}).size(), 4u);
  // Zero really means none here, whereas the legacy entry search raises it to 1.
  EXPECT_EQ(search({{"query", "word"}, {"limit", 0}}).size(), 0u);
  // An unreadable project id matches no entry instead of lifting the filter.
  EXPECT_TRUE(search({{"query", "word"}, {"project_id", "nope"}}).empty());
  // A lone quote is searched as text too, beside the vector hits.
  EXPECT_EQ(call("POST", "/api/memory/unified/entries/search", Json{{"query", "\"open"}, {"embedding", {1, 0}}}).status,
            200u);
  // The query must be present even when an embedding is sent.
  EXPECT_EQ(call("POST", "/api/memory/unified/entries/search", Json{{"embedding", {1}}}).status, 422u);
}

TEST_F(UnifiedEntryRoutes, UpdateRaisesTheVersionAndSupersedeNeedsATextId) {
  const std::string id = create({{"text", "before"}, {"title", "t"}, {"metadata", R"({"k":1})"}})["id"];
  // Fields left out of the update keep their values, so the title is still t. The text is the
  // exception and has to be sent each time, as the 422 for a lone title shows.
  auto updated = data(call("PUT", "/api/memory/unified/entries/" + id, Json{{"text", "after"}}));
  EXPECT_EQ(updated["text"], "after");
  EXPECT_EQ(updated["title"], "t");
  EXPECT_EQ(updated["version"], 2);
  auto missing = call("PUT", "/api/memory/unified/entries/nope", Json{{"text", "x"}});
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(json(missing)["message"], "Entry not found: nope");
  EXPECT_EQ(call("PUT", "/api/memory/unified/entries/" + id, Json{{"title", "x"}}).status, 422u);

  // The bodies cover a missing field, a number, a null and JSON that is no object; all get the
  // same message.
  for (const Json& body : {Json::object(), Json{{"superseded_by", 7}}, Json{{"superseded_by", nullptr}}, Json("s")}) {
    auto r = call("POST", "/api/memory/unified/entries/" + id + "/supersede", body);
    EXPECT_EQ(r.status, 400u) << body;
    EXPECT_EQ(json(r)["message"], "superseded_by is required");
  }
  // None of the refused requests may have marked the entry as expired.
  EXPECT_EQ(count("SELECT count(*) FROM memory_entries WHERE expired = 1"), 0);
  EXPECT_EQ(data(call("POST", "/api/memory/unified/entries/" + id + "/supersede", Json{{"superseded_by", "n"}})),
            Json({{"status", "superseded"}}));
  // An unknown id is answered like a known one, so the reply does not prove that an entry was
  // changed.
  EXPECT_EQ(data(call("POST", "/api/memory/unified/entries/nope/supersede", Json{{"superseded_by", "n"}})),
            Json({{"status", "superseded"}}));
  // A superseded entry leaves the list but can still be read by its id, as the next check does.
  EXPECT_TRUE(listed("").empty());
  // The successor is added beside the existing key k and does not replace the metadata. The string
  // is parsed first, so its spacing does not matter.
  EXPECT_EQ(Json::parse(data(call("GET", "/api/memory/unified/entries/" + id))["metadata"].get<std::string>()),
            Json({{"k", 1}, {"superseded_by", "n"}}));
}

// An embedding of "[]" counts as missing, while text that is not JSON does not: the entry bad is
// never among the results.
TEST_F(UnifiedEntryRoutes, MissingEmbeddingsAreListedWithinLimitsAndBackfilled) {
  for (int i = 0; i < 3; ++i)
    sql("INSERT INTO memory_entries (id, text, embedding, created_at) VALUES (?, 't', ?, ?)", "e" + std::to_string(i),
        i == 0 ? std::string() : std::string("[]"), "2026-01-0" + std::to_string(i + 1));
  sql("INSERT INTO memory_entries (id, text, embedding) VALUES ('bad', 't', 'not json')");
  auto missing = [&](const std::string& q) { return data(call("GET", "/api/memory/entries/missing-embeddings" + q)); };
  // Limits below 1 are raised to 1, and a large one returns just the three entries there are.
  struct Case {
    std::string query;
    std::size_t size;
  } cases[] = {{"", 3}, {"?limit=0", 1}, {"?limit=-3", 1}, {"?limit=1000", 3}, {"?limit=2", 2}};
  for (const auto& c : cases) EXPECT_EQ(missing(c.query).size(), c.size) << c.query;
  // The newest entry comes first, so e2 leads. The category and importance were not inserted and
  // show the table's defaults.
  EXPECT_EQ(missing("?limit=1")[0], Json({{"id", "e2"}, {"text", "t"}, {"category", "other"}, {"importance", 0.7},
                                          {"created_at", "2026-01-03"}}));
  auto backfill = [&](Json updates) {
    return data(call("POST", "/api/memory/entries/backfill-embeddings", Json{{"updates", std::move(updates)}}));
  };
  // The unknown id is skipped, and only the update that reached a row is counted.
  EXPECT_EQ(backfill(Json::array({{{"id", "unknown"}, {"embedding", "[1]"}}, {{"id", "e2"}, {"embedding", "[1]"}}})),
            Json({{"updated", 1}}));
  EXPECT_EQ(backfill(Json::array()), Json({{"updated", 0}}));
  // Writing "[]" counts as an update but leaves e1 without a usable embedding, so it is still
  // listed below beside e0; only e2 has left the list.
  EXPECT_EQ(backfill(Json::array({{{"id", "e1"}, {"embedding", "[]"}}})), Json({{"updated", 1}}));
  EXPECT_EQ(missing("").size(), 2u);
  EXPECT_EQ(call("GET", "/api/memory/entries/missing-embeddings?limit=x").status, 400u);
}

}  // namespace
}  // namespace zq::server::routes::testing
