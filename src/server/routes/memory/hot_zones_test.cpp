// The hot-zone routes over loopback on a real database.
#include "server/routes/memory/memory_routes_fixture.h"

#include <algorithm>
#include <map>

namespace zq::server::routes::testing {
namespace {

// Adds an event body and a bulk insert of zones to the memory fixture; both work on project p1
// unless an event says otherwise.
class HotZoneRoutes : public MemoryRoutesTest {
 protected:
  static constexpr const char* kProject = "p1";
  // Passing nullopt leaves the project_id key out altogether, which makes an event of no project.
  Json event(const std::string& path, const std::string& type, std::optional<std::string> project = kProject) {
    Json body{{"file_path", path}, {"event_type", type}};
    if (project) body["project_id"] = *project;
    return body;
  }
  // `n` zones of the project, the first `indexed` of them marked.
  void zones(int n, int indexed) {
    // Access counts rise with the index, so the last file has the highest: of 20 zones, f19.rs has
    // 20. Marks go to the lowest indices, so zones(20, 10) marks f0.rs to f9.rs. The heat score is
    // left to the table's default.
    for (int i = 0; i < n; ++i)
      sql("INSERT INTO hot_zones (project_id, file_path, access_count, indexed_at) VALUES ('p1', ?, ?, ?)",
          "f" + std::to_string(i) + ".rs", i + 1,
          i < indexed ? std::optional<std::string>("2026-01-01 00:00:00.000") : std::nullopt);
  }
};

TEST_F(HotZoneRoutes, EventsAreRecordedAndTrackingReturnsTheFreshHeat) {
  EXPECT_TRUE(data(call("POST", "/api/memory/hot-zones/event", event("a.rs", "access"))).is_null());
  auto listed = data(call("GET", "/api/memory/hot-zones?project_id=p1"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["access_count"], 1);
  // Recording alone leaves the heat at zero; the recalculation below is what rescores the one
  // zone.
  EXPECT_EQ(listed[0]["heat_score"], 0.0);
  EXPECT_EQ(data(call("POST", "/api/memory/hot-zones/recalculate?project_id=p1")), 1);
  const double modified = data(call("POST", "/api/memory/hot-zones/track", event("new.rs", "modify")));
  // A narrow range instead of an equality, as the score of a fresh modification may fall slightly
  // short of 3.
  EXPECT_GT(modified, 2.999);
  EXPECT_LE(modified, 3.0);
  // Zones of no project stay apart.
  data(call("POST", "/api/memory/hot-zones/track", event("a.rs", "access", std::nullopt)));
  // The same path a.rs now exists twice, once without a project and once in p1. The unscoped list
  // holds only the first, while p1 has a.rs and new.rs.
  EXPECT_EQ(data(call("GET", "/api/memory/hot-zones")).size(), 1u);
  EXPECT_EQ(data(call("GET", "/api/memory/hot-zones?project_id=p1")).size(), 2u);
  // Read as an array too.
  data(call("POST", "/api/memory/hot-zones/event", Json::array({"p1", "a.rs", "access"})));
  // The array gave the fields by position: project, path, type. It reached the zone of the first
  // event, whose count goes from 1 to 2.
  EXPECT_EQ(count("SELECT access_count FROM hot_zones WHERE project_id = 'p1' AND file_path = 'a.rs'"), 2);
}

TEST_F(HotZoneRoutes, AnUnknownEventTypeIsRefusedBeforeAnyWrite) {
  for (const char* target : {"/api/memory/hot-zones/event", "/api/memory/hot-zones/track"}) {
    // Differs from a valid type only in its capital letter, which shows that the comparison
    // ignores no case.
    auto r = call("POST", target, event("a.rs", "Access"));
    EXPECT_EQ(r.status, 400u) << target;
    EXPECT_EQ(json(r)["message"], "Invalid event_type: Access. Expected 'access' or 'modify'.");
  }
  // Counted after both routes have refused, so neither left a row behind.
  EXPECT_EQ(count("SELECT count(*) FROM hot_zones"), 0);
  // A body without its file_path does not fit the type and gets 422, unlike the 400 for a value
  // that is refused.
  EXPECT_EQ(call("POST", "/api/memory/hot-zones/event", Json{{"event_type", "access"}}).status, 422u);
  EXPECT_EQ(call("GET", "/api/memory/hot-zones?limit=ten").status, 400u);
}

TEST_F(HotZoneRoutes, ListingLimits) {
  zones(12, 0);
  struct Case {
    // An absent limit means the default of 10, zero means none, and a negative one lifts the cap
    // so that all 12 come back.
    std::string query;
    std::size_t size;
  } cases[] = {{"", 10}, {"&limit=0", 0}, {"&limit=-1", 12}, {"&limit=3", 3}};
  for (const auto& c : cases)
    EXPECT_EQ(data(call("GET", "/api/memory/hot-zones?project_id=p1" + c.query)).size(), c.size) << c.query;
}

TEST_F(HotZoneRoutes, TheContextSuggestsAScanOnlyAboveTenZonesBelowHalfIndexed) {
  struct Case {
    int zones, indexed;
    // Both bounds are strict. 5 of 11 is about 45 percent, so a scan is suggested; 10 zones are
    // not above ten, and 10 of 20 is exactly half.
    bool suggestion;
  } cases[] = {{11, 5, true}, {11, 0, true}, {10, 0, false}, {20, 10, false}, {0, 0, false}};
  for (const auto& c : cases) {
    // Each case needs an empty table: zones() starts again at f0.rs, and the total counts what
    // earlier cases would have left.
    sql("DELETE FROM hot_zones");
    zones(c.zones, c.indexed);
    // The limit is there to show that it is ignored: the list below stays at five files or fewer.
    auto context = data(call("GET", "/api/memory/hot-zones/context?project_id=p1&limit=50"));
    EXPECT_EQ(context["suggestion"].is_string(), c.suggestion) << c.zones << "/" << c.indexed;
    EXPECT_EQ(context["total_tracked_files"], c.zones);
    EXPECT_EQ(context["hot_files"].size(), static_cast<std::size_t>(std::min(c.zones, 5)));
    if (c.suggestion) {
      EXPECT_EQ(context["suggestion"],
                "Index coverage is low. Consider running a full project scan to improve AI context quality.");
    }
  }
  // The last case left no zones, so these 20 are the whole project.
  zones(20, 10);
  auto context = data(call("GET", "/api/memory/hot-zones/context?project_id=p1"));
  // f19.rs has index 19, hence 20 accesses and no mark. Its heat is copied from the answer itself,
  // so this comparison does not pin the score.
  EXPECT_EQ(context["hot_files"][0], Json({{"file_path", "f19.rs"}, {"heat_score", context["hot_files"][0]["heat_score"]},
                                           {"access_count", 20}, {"modify_count", 0}, {"is_indexed", false},
                                           {"language", "rust"}}));
  EXPECT_EQ(context["index_coverage_percent"], 50.0);
}

TEST_F(HotZoneRoutes, AChangeMakesAnIndexedFileACandidateAgain) {
  zones(3, 3);
  auto none = data(call("POST", "/api/memory/hot-zones/incremental-index?project_id=p1"));
  EXPECT_EQ(none, Json({{"files_queued", 0}, {"files_already_indexed", 3}, {"top_unindexed", Json::array()}}));
  // The modification clears the mark of f1.rs, which makes it the one candidate.
  data(call("POST", "/api/memory/hot-zones/event", event("f1.rs", "modify")));
  auto one = data(call("POST", "/api/memory/hot-zones/incremental-index?project_id=p1"));
  EXPECT_EQ(one["files_queued"], 1);
  EXPECT_EQ(one["top_unindexed"][0]["file_path"], "f1.rs");
  EXPECT_EQ(data(call("POST", "/api/memory/hot-zones/incremental-index?project_id=p1&limit=0"))["files_queued"], 0);
  // One path twice and one that has no zone: only f1.rs can be marked, so the first call counts 1
  // and the second 0.
  const Json paths{{"project_id", "p1"}, {"file_paths", {"f1.rs", "f1.rs", "missing.rs"}}};
  EXPECT_EQ(data(call("POST", "/api/memory/hot-zones/mark-indexed", paths)), 1);
  EXPECT_EQ(data(call("POST", "/api/memory/hot-zones/mark-indexed", paths)), 0);
  auto coverage = data(call("GET", "/api/memory/hot-zones/coverage?project_id=p1"));
  EXPECT_EQ(coverage["indexed_files"], 3);
  EXPECT_EQ(coverage["coverage_percent"], 100.0);
}

TEST_F(HotZoneRoutes, InvalidationDeletesThePathsChunksWhateverTheirProject) {
  // Only f0.rs is marked, so one mark is reset although both paths are sent. Three chunks go all
  // the same: two of f0.rs and one of f1.rs.
  zones(2, 1);
  sql("INSERT INTO memory_chunks (id, path, start_line, end_line, text) VALUES"
      " ('a', 'f0.rs', 1, 2, 't'), ('b', 'f0.rs', 3, 4, 't'), ('c', 'f1.rs', 1, 2, 't'), ('d', 'other', 1, 2, 't')");
  EXPECT_EQ(data(call("POST", "/api/memory/hot-zones/invalidate-indexed",
                      Json{{"project_id", "p1"}, {"file_paths", {"f0.rs", "f1.rs"}}})),
            Json({{"indexed_at_reset", 1}, {"chunks_deleted", 3}}));
  EXPECT_EQ(count("SELECT count(*) FROM hot_zones WHERE indexed_at IS NOT NULL"), 0);
  // Chunk d is the only one left, and the path "none" matches nothing.
  EXPECT_EQ(data(call("POST", "/api/memory/chunks/delete-by-paths", Json{{"paths", {"other", "none"}}})), 1);
  EXPECT_EQ(count("SELECT count(*) FROM memory_chunks"), 0);
}

TEST_F(HotZoneRoutes, SummariesNameTheLanguageOfTheCaseSensitiveExtension) {
  // An upper-case extension, a name without one, and a name with two dots, where the last part
  // decides.
  for (const char* path : {"src/main.rs", "README.MD", "Makefile", "lib.d.ts"})
    sql("INSERT INTO hot_zones (project_id, file_path) VALUES ('p1', ?)", std::string(path));
  std::map<std::string, Json> languages;
  const auto result = data(call("POST", "/api/memory/hot-zones/incremental-index?project_id=p1"));
  // Gathered by path, so the test does not depend on the order in which these zones are listed.
  for (const auto& f : result["top_unindexed"])
    languages[f["file_path"]] = f["language"];
  EXPECT_EQ(languages["src/main.rs"], "rust");
  EXPECT_EQ(languages["README.MD"], nullptr);
  EXPECT_EQ(languages["Makefile"], nullptr);
  EXPECT_EQ(languages["lib.d.ts"], "typescript");
}

}  // namespace
}  // namespace zq::server::routes::testing
