/*
 * Checks scoring and ordering with handwritten statistics and results, so no repository, cache or
 * coroutine takes part. The first test fixes exact scores for each match type with and without
 * history. The second lets rank overwrite the scores in place and then checks the order it leaves.
 */
#include "services/files/file_ranker/file_ranker.h"

#include <gtest/gtest.h>

namespace zq::services::file_ranker {
namespace {

using file_search::SearchMatchType;
using file_search::SearchResult;

TEST(FileRanker, ScoresByMatchTypeThenHistory) {
  const FileStats stats{
      {"head.rs", {0, {}, 1}},
      {"old.rs", {99, {}, 100}},
      {"ancient.rs", {250, {}, 3}},
      {"src", {0, {}, 5}},  // git reports files only; a directory key would be a coincidence
  };
  struct Case {
    const char* path;
    SearchMatchType type;
    std::int64_t score;
  };
  // The expected values are written as base + commit count + recency. Recency is 10 x (200 - 0) =
  // 2000 at position 0 and 10 x (200 - 198) = 20 at position 99; position 250 is capped to 99 and
  // also gives 20.
  const Case cases[] = {
      {"head.rs", SearchMatchType::FileName, 100000 + 1 + 2000},
      {"old.rs", SearchMatchType::FileName, 100000 + 100 + 20},
      {"ancient.rs", SearchMatchType::FileName, 100000 + 3 + 20},  // recency bottoms out at 99 back
      {"head.rs", SearchMatchType::DirectoryName, 10000 + 1 + 2000},
      {"unknown.rs", SearchMatchType::FullPath, 1000},
      {"./head.rs", SearchMatchType::FileName, 100000},  // keys match exactly or not at all
  };
  const FileRanker ranker;
  for (const auto& c : cases)
    EXPECT_EQ(ranker.calculate_score({c.path, true, c.type, 0}, stats), c.score) << c.path;
  EXPECT_EQ(ranker.calculate_score({"head.rs", true, SearchMatchType::FileName, 0}, {}), 100000);
}

TEST(FileRanker, RankSortsBestFirstKeepingTiesInOrder) {
  // The recent file scores 100000 + 2 + 2000 = 102002 and the stale one 100000 + 100 + 20 =
  // 100120, so recency outweighs a far larger commit count here.
  const FileStats stats{{"b/recent.rs", {0, {}, 2}}, {"a/stale.rs", {99, {}, 100}}};
  std::vector<SearchResult> results{
      {"x/dir", false, SearchMatchType::DirectoryName, 0},
      {"a/stale.rs", true, SearchMatchType::FileName, 0},
      {"tie1", true, SearchMatchType::FullPath, 0},
      {"b/recent.rs", true, SearchMatchType::FileName, 0},
      {"tie2", true, SearchMatchType::FullPath, 0},
  };
  FileRanker{}.rank(results, stats);
  std::vector<std::string> order;
  for (const auto& r : results) order.push_back(r.path);
  EXPECT_EQ(order, (std::vector<std::string>{"b/recent.rs", "a/stale.rs", "x/dir", "tie1", "tie2"}));
  EXPECT_EQ(results[0].score, 102002);
  EXPECT_EQ(results[4].score, 1000);
}

}  // namespace
}  // namespace zq::services::file_ranker
