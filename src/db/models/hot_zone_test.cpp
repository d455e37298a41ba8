/*
 * Exercises the hot zone queries against a migrated database, and the JSON reading of the event
 * body. The fixture moves timestamps into the past so that decay can be checked without waiting.
 * Most tests record reads or changes first and rescore only where a score matters, because
 * recording alone leaves the stored score untouched. The last database test runs recordings from
 * several threads to check that no count is lost.
 */
#include "db/models/hot_zone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/query.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

class HotZoneTest : public test::MigratedDbTest {
 protected:
  static constexpr std::string_view kProject = "11111111-2222-4333-8444-555555555555";
  // Matches by path alone, so it shifts the file's row in every scope. In the strftime format `%f`
  // already holds seconds with their fraction, which is why there is no separate `%S`. For 7 days
  // the bound modifier is "-7 days".
  void touched_days_ago(std::string_view path, int days) {
    auto done = execute(pool(),
                        "UPDATE hot_zones SET last_accessed_at = strftime('%Y-%m-%d %H:%M:%f', 'now', ?)"
                        " WHERE file_path = ?",
                        "-" + std::to_string(days) + " days", path);
    ASSERT_TRUE(done) << done.error().message();
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The fallback of
  // -1 cannot be mistaken for a real score, as counts and the decay factor are never negative.
  double heat(HotZoneScope project, std::string_view path) {
    auto h = HotZone::get_heat_score(pool(), project, path);
    EXPECT_TRUE(h && *h);
    return h && *h ? **h : -1;
  }
  // Counts rows across all scopes, so a duplicate in any of them shows up.
  std::int64_t rows() { return *fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM hot_zones"); }
};

// "one" has a single change, so it starts at 3; "two" has two changes and a read, so it starts at
// 3 × 2 + 1 = 7. Each further 7 days halves both. The comparison needs a tolerance because a
// little time passes between setting the timestamp and rescoring.
TEST_F(HotZoneTest, HeatWeighsChangesThreeTimesAndHalvesEveryWeek) {
  ASSERT_TRUE(HotZone::record_modification(pool(), kProject, "one"));
  ASSERT_TRUE(HotZone::record_modification(pool(), kProject, "two"));
  ASSERT_TRUE(HotZone::record_modification(pool(), kProject, "two"));
  ASSERT_TRUE(HotZone::record_access(pool(), kProject, "two"));
  struct Case {
    int days;
    double one, two;
  } cases[] = {{0, 3.0, 7.0}, {7, 1.5, 3.5}, {14, 0.75, 1.75}};
  for (const auto& c : cases) {
    touched_days_ago("one", c.days);
    touched_days_ago("two", c.days);
    EXPECT_EQ(*HotZone::recalculate_heat_scores(pool(), kProject), 2u);
    EXPECT_NEAR(heat(kProject, "one"), c.one, 1e-6) << c.days;
    EXPECT_NEAR(heat(kProject, "two"), c.two, 1e-6) << c.days;
  }
}

TEST_F(HotZoneTest, AFirstReadCreatesARowThatScoresJustBelowOne) {
  ASSERT_TRUE(HotZone::record_access(pool(), kProject, "a.rs"));
  auto zones = HotZone::top_hot_zones(pool(), kProject, -1);
  ASSERT_TRUE(zones);
  ASSERT_EQ(zones->size(), 1u);
  const auto& z = zones->front();
  EXPECT_EQ(z.access_count, 1);
  EXPECT_EQ(z.modify_count, 0);
  // Recording does not compute heat, so the score is still zero until the recalculation below.
  EXPECT_EQ(z.heat_score, 0.0);
  EXPECT_EQ(z.indexed_at, std::nullopt);
  EXPECT_EQ(z.scan_source, "progressive");
  EXPECT_EQ(z.id.size(), 32u);
  ASSERT_TRUE(HotZone::recalculate_heat_scores(pool(), kProject));
  const double h = heat(kProject, "a.rs");
  // The time between the recording and the rescoring already decays the score slightly, so it is
  // bounded from both sides instead of compared with 1.0.
  EXPECT_LE(h, 1.0);
  EXPECT_GT(h, 0.999);
  // The second read must take the update path and leave the row count at one.
  ASSERT_TRUE(HotZone::record_access(pool(), kProject, "a.rs"));
  EXPECT_EQ(rows(), 1);
}

TEST_F(HotZoneTest, TheScopeRuleKeepsProjectsAndNoProjectApart) {
  ASSERT_TRUE(HotZone::record_access(pool(), kProject, "f"));
  ASSERT_TRUE(HotZone::record_access(pool(), std::nullopt, "f"));
  ASSERT_TRUE(HotZone::record_access(pool(), std::nullopt, "g"));
  EXPECT_EQ(HotZone::top_hot_zones(pool(), kProject, 10)->size(), 1u);
  EXPECT_EQ(HotZone::top_hot_zones(pool(), std::nullopt, 10)->size(), 2u);
  // A project with no rows gives an empty list, not an error.
  EXPECT_EQ(HotZone::top_hot_zones(pool(), "other", 10)->size(), 0u);
  EXPECT_EQ(*HotZone::recalculate_heat_scores(pool(), std::nullopt), 2u);
  EXPECT_EQ(*HotZone::get_heat_score(pool(), kProject, "f"), 0.0);  // not rescored with the other scope
  // "g" was recorded only without a project, so looking it up under a project finds no row, which
  // differs from a score of 0.0.
  EXPECT_EQ(*HotZone::get_heat_score(pool(), kProject, "g"), std::nullopt);
  EXPECT_TRUE(HotZone::top_hot_zones(pool(), std::nullopt, 0)->empty());
  EXPECT_EQ(HotZone::top_hot_zones(pool(), std::nullopt, -1)->size(), 2u);
}

TEST_F(HotZoneTest, IndexMarksAreSetOnceClearedByAChangeAndCounted) {
  ASSERT_TRUE(HotZone::record_access(pool(), kProject, "f"));
  ASSERT_TRUE(HotZone::record_access(pool(), kProject, "g"));
  // Nothing is marked yet, so there is no mark to clear and no row changes.
  EXPECT_EQ(*HotZone::reset_indexed(pool(), kProject, "f"), 0);
  EXPECT_EQ(*HotZone::mark_indexed(pool(), kProject, "f"), 1);
  EXPECT_EQ(*HotZone::mark_indexed(pool(), kProject, "f"), 0);
  // "g" exists under the project only, so marking it in the other scope must touch nothing. That
  // leaves "g" as the one unindexed file in the next check.
  EXPECT_EQ(*HotZone::mark_indexed(pool(), std::nullopt, "g"), 0);
  EXPECT_EQ(HotZone::find_unindexed(pool(), kProject, 10)->size(), 1u);
  ASSERT_TRUE(HotZone::record_access(pool(), kProject, "f"));  // a read keeps the mark
  EXPECT_EQ(HotZone::find_unindexed(pool(), kProject, 10)->size(), 1u);
  ASSERT_TRUE(HotZone::record_modification(pool(), kProject, "f"));
  EXPECT_EQ(HotZone::find_unindexed(pool(), kProject, 10)->size(), 2u);
  EXPECT_TRUE(HotZone::find_unindexed(pool(), kProject, 0)->empty());
}

TEST_F(HotZoneTest, CoverageCountsTheScopesZonesAndEveryChunk) {
  ASSERT_TRUE(execute(pool(), "INSERT INTO memory_chunks (id, path, start_line, end_line, text, chunk_type) VALUES"
                              " ('a', 'p', 1, 2, 't', 'code'), ('b', 'p', 3, 4, 't', 'markdown'),"
                              " ('c', 'q', 1, 2, 't', 'code')"));
  // With no zones yet the percentage must come out as 0.0, while the chunk counts are already
  // filled. The text comparison also fixes the order of the keys.
  EXPECT_EQ(utils::json::to_json(*HotZone::coverage_stats(pool(), kProject)),
            R"({"total_hot_files":0,"indexed_files":0,"coverage_percent":0.0,"total_code_chunks":2,)"
            R"("total_markdown_chunks":1})");
  for (const char* f : {"x", "y", "z"}) ASSERT_TRUE(HotZone::record_access(pool(), kProject, f));
  ASSERT_TRUE(HotZone::mark_indexed(pool(), kProject, "x"));
  auto stats = *HotZone::coverage_stats(pool(), kProject);
  EXPECT_EQ(stats.total_hot_files, 3);
  EXPECT_NEAR(stats.coverage_percent, 100.0 / 3, 1e-12);
  const std::vector<std::string> paths{"p", "none"};
  // Both chunks of "p" go and "none" matches nothing, so the sum is 2 + 0; the chunk of "q" stays.
  EXPECT_EQ(*HotZone::delete_chunks_for_path(pool(), paths), 2u);
}

TEST_F(HotZoneTest, FirstRecordingsRacingEachOtherLeaveOneRowWithEveryCount) {
  // Both scopes are tried because SQLite treats NULLs as distinct in a unique constraint, so such
  // a constraint could not stop duplicate rows without a project.
  for (HotZoneScope project : {HotZoneScope(kProject), HotZoneScope()}) {
    ASSERT_TRUE(execute(pool(), "DELETE FROM hot_zones"));
    constexpr int kThreads = 8, kEach = 5;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // Odd threads read and even ones change, so both kinds of first recording compete for
          // the same row. Together they make 8 × 5 = 40 recordings, which the two counters must
          // add up to.
          auto r = t % 2 ? HotZone::record_access(pool(), project, "same.rs")
                         : HotZone::record_modification(pool(), project, "same.rs");
          // Failures are gathered in an atomic, since all threads write to it, and checked once
          // after the joins.
          if (!r) ++failures;
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(rows(), 1) << (project ? "project" : "no project");
    EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT access_count + modify_count FROM hot_zones"),
              kThreads * kEach);
  }
}

// The unknown key "x" is ignored and an absent project_id reads as empty. In the array form the
// position decides the field, so "p" becomes the project. A missing event_type must fail with an
// error that names it.
TEST(HotZoneEventTest, ReadsAnObjectOrAnArray) {
  auto object = utils::json::from_json<HotZoneEvent>(R"({"file_path":"f","event_type":"access","x":1})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->project_id, std::nullopt);
  auto array = utils::json::from_json<HotZoneEvent>(R"(["p","f","modify"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->project_id, "p");
  auto missing = utils::json::from_json<HotZoneEvent>(R"({"file_path":"f"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("missing field `event_type`"), std::string::npos);
}

}  // namespace
}  // namespace zq::db::models
