#include "services/files/file_search/file_search_cache.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"

namespace zq::services::file_search {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every repository here holds probe/inner.txt. The query "probe" tells the two
// paths apart: the tree walk calls inner.txt a directory-name hit, the index
// calls every hit a file-name hit.
class FileSearchTest : public ::testing::Test {
 protected:
  FileSearchTest() { write("probe/inner.txt"); }

  void write(const std::string& rel, const std::string& content = "x") {
    fs::create_directories((repo / rel).parent_path());
    std::ofstream(repo / rel) << content;
  }

  void init_git() { git_repo.emplace(repo.path()); }
  void commit_all(const std::string& message) { git_repo->commit_all(message); }

  std::expected<std::vector<SearchResult>, std::string> try_search(const std::string& q,
                                                                    SearchMode mode = SearchMode::taskform) {
    return boost::asio::co_spawn(runtime.executor(), cache->search(repo.path(), q, mode), boost::asio::use_future)
        .get();
  }

  std::vector<SearchResult> search(const std::string& q, SearchMode mode = SearchMode::taskform) {
    auto r = try_search(q, mode);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(std::vector<SearchResult>{});
  }

  static bool from_index(const std::vector<SearchResult>& hits) {
    return std::all_of(hits.begin(), hits.end(), [](const auto& h) { return h.match_type == SearchMatchType::FileName; });
  }

  // Searches until the index serves; every miss queues another build.
  void wait_until_indexed() {
    for (int i = 0; i < 250; ++i) {
      if (from_index(search("probe"))) return;
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "the index never landed";
  }

  static const SearchResult* find(const std::vector<SearchResult>& hits, std::string_view path) {
    for (const auto& h : hits)
      if (h.path == path) return &h;
    return nullptr;
  }

  test::TempDir repo;
  test::TempDir home;
  test::ScopedEnv home_env{"HOME", home.path().c_str()};
  test::ScopedEnv xdg_env{"XDG_CONFIG_HOME", (home.path() / ".config").c_str()};
  test::ScopedEnv no_system_config{"GIT_CONFIG_NOSYSTEM", "1"};
  std::optional<test::GitRepo> git_repo;
  // Shared with the worker, which may finish a build after the test ends.
  std::shared_ptr<std::atomic<int>> clock_offset_s = std::make_shared<std::atomic<int>>(0);
  utils::Runtime& runtime = test::test_runtime();
  std::unique_ptr<FileSearchCache> cache = std::make_unique<FileSearchCache>(
      runtime.executor(), [offset = clock_offset_s] { return std::chrono::steady_clock::now() + std::chrono::seconds(offset->load()); });
};

TEST_F(FileSearchTest, FirstSearchWalksThenTheIndexServesAndFollowsHead) {
  test::LogCapture logs;
  write("src/utils/a.ts");
  write("utils.ts");
  write("src/util_x/y/z.ts");
  init_git();
  commit_all("one");

  auto slow = search("util");
  EXPECT_EQ(find(slow, "src/utils/a.ts")->match_type, SearchMatchType::DirectoryName);
  EXPECT_EQ(find(slow, "src/util_x/y/z.ts")->match_type, SearchMatchType::FullPath);
  EXPECT_EQ(find(slow, "utils.ts")->match_type, SearchMatchType::FileName);
  EXPECT_FALSE(find(slow, "src/utils")->is_file);
  EXPECT_TRUE(find(slow, "utils.ts")->is_file);

  wait_until_indexed();
  auto indexed = search("util");
  EXPECT_TRUE(from_index(indexed));
  EXPECT_TRUE(find(indexed, "src/utils/a.ts"));
  EXPECT_EQ(search("src").size(), 6u);  // src and everything below it

  // HEAD moved: the commit's paths update the index at once; a full build
  // follows and brings in what changed on disk without a commit. Every miss
  // above queued a build: none may still run when the files appear.
  const auto idle = [&] { return logs.count("Building cache") == logs.count("Successfully cached"); };
  for (int i = 0; i < 50 && !(idle() && (std::this_thread::sleep_for(100ms), idle())); ++i)
    std::this_thread::sleep_for(20ms);
  write("later_util.txt");
  write("uncommitted_util.txt");
  git_repo->git({"add", "later_util.txt"});
  git_repo->git({"commit", "-qm", "two"});
  auto moved = search("util");
  EXPECT_TRUE(from_index(moved));
  EXPECT_TRUE(find(moved, "later_util.txt"));
  EXPECT_FALSE(find(moved, "uncommitted_util.txt"));
  for (int i = 0; i < 250 && !find(search("util"), "uncommitted_util.txt"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(find(search("util"), "uncommitted_util.txt"));
}

TEST_F(FileSearchTest, MatchingIgnoresCaseKeepsDiskCaseAndTakesInnerSpaces) {
  write("readme.md");
  write("docs/Reader.txt");
  write("my file.txt");
  write("myfile.txt");
  for (int round = 0; round < 2; ++round) {
    auto hits = search("READ");
    EXPECT_TRUE(find(hits, "readme.md"));
    EXPECT_TRUE(find(hits, "docs/Reader.txt"));
    hits = search("  my file \t");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, "my file.txt");
    wait_until_indexed();
  }
  EXPECT_TRUE(search(" \t ").empty());
}

TEST_F(FileSearchTest, ModesDecideOnIgnoredAndSkippedEntries) {
  write(".gitignore", "*.log\n");
  write("app.log");
  write("node_modules/pkg/index.js");
  write("dist/bundle.js");
  write("build/out.bin");
  init_git();
  commit_all("one");

  // The walk in "taskform" mode skips only ".git" and what git ignores.
  const auto walk = [&](const std::string& q, SearchMode mode) {
    return boost::asio::co_spawn(runtime.executor(), cache->search_files_no_cache(repo.path(), q, mode),
                                 boost::asio::use_future)
        .get()
        .value();
  };
  EXPECT_TRUE(walk("app.log", SearchMode::taskform).empty());
  EXPECT_TRUE(find(walk("index.js", SearchMode::taskform), "node_modules/pkg/index.js"));
  EXPECT_TRUE(find(walk("app.log", SearchMode::settings), "app.log"));
  EXPECT_TRUE(walk("index.js", SearchMode::settings).empty());
  EXPECT_TRUE(walk("HEAD", SearchMode::settings).empty());

  wait_until_indexed();
  EXPECT_TRUE(search("app.log").empty());
  EXPECT_TRUE(find(search("app.log", SearchMode::settings), "app.log"));
  for (auto mode : {SearchMode::taskform, SearchMode::settings}) {
    EXPECT_TRUE(search("index.js", mode).empty());
    EXPECT_TRUE(search("bundle", mode).empty());
    EXPECT_TRUE(search("out.bin", mode).empty());
  }
}

TEST_F(FileSearchTest, TenBestByRecentHistory) {
  for (int i = 0; i < 25; ++i) write(fmt::format("item{:02}.txt", i));
  init_git();
  commit_all("one");
  write("item07.txt", "changed");
  commit_all("two");

  for (int round = 0; round < 2; ++round) {
    auto hits = search("item");
    ASSERT_EQ(hits.size(), 10u);
    EXPECT_EQ(hits[0].path, "item07.txt");
    EXPECT_EQ(hits[0].score, 100000 + 2 + 2000);
    EXPECT_EQ(hits[1].path, "item00.txt");
    EXPECT_EQ(hits[1].score, 100000 + 1 + 1980);
    EXPECT_EQ(hits[9].path, "item09.txt");
    wait_until_indexed();
  }
}

TEST_F(FileSearchTest, DirectoryOutsideGitGetsBaseScoresAndAShortLivedIndex) {
  test::LogCapture logs;
  auto slow = search("probe");
  EXPECT_NE(logs.text().find("Failed to collect file stats for \"" + repo.path().string() + "\": "), std::string::npos);
  ASSERT_EQ(slow.size(), 2u);
  EXPECT_EQ(slow[0].path, "probe");
  EXPECT_EQ(slow[0].score, 100000);
  EXPECT_EQ(slow[1].score, 10000);

  wait_until_indexed();
  *clock_offset_s = 240;  // slack for the real clock, as below
  EXPECT_TRUE(from_index(search("probe")));
  *clock_offset_s = 301;
  EXPECT_FALSE(from_index(search("probe")));  // no HEAD to check: trusted for 300 s only
  wait_until_indexed();
}

TEST_F(FileSearchTest, IndexExpiresAnHourAfterItWasBuilt) {
  init_git();
  commit_all("one");
  wait_until_indexed();
  *clock_offset_s = 3540;  // the real clock runs on too: slack for a slow machine
  EXPECT_TRUE(from_index(search("probe")));
  *clock_offset_s = 3601;
  EXPECT_FALSE(from_index(search("probe")));
}

TEST_F(FileSearchTest, MissingRepositoryIsAnErrorAndItsBuildIsSkipped) {
  test::LogCapture logs;
  auto r = boost::asio::co_spawn(runtime.executor(),
                                 cache->search(repo / "gone", "x", SearchMode::taskform), boost::asio::use_future)
               .get();
  ASSERT_FALSE(r);
  const std::string quoted = "\"" + (repo / "gone").string() + "\"";
  EXPECT_EQ(r.error(), "Path not found: " + quoted);
  const std::string skipped = "Skipping cache build for non-existent repo path: " + quoted;
  for (int i = 0; i < 250 && logs.text().find(skipped) == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(logs.text().find(skipped), std::string::npos);
}

// To the system a path with a NUL byte at its end names the folder before it,
// so every level of a walk of it lists that folder again: a walk without end.
class EndlessWalkTest : public FileSearchTest {
 protected:
  ~EndlessWalkTest() override {
    if (!running.valid()) return;
    boost::asio::post(strand, [this] { cancel.emit(boost::asio::cancellation_type::terminal); });
    running.wait();
  }
  // Searches the endless path on a strand of its own until the index build has begun.
  void start_search() {
    running = boost::asio::co_spawn(strand, cache->search(endless, "nomatch", SearchMode::taskform),
                                    boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::use_future));
    ASSERT_TRUE(logged("Building cache for repo: "));
  }
  void cancel_search() {
    boost::asio::post(strand, [this] { cancel.emit(boost::asio::cancellation_type::terminal); });
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the walk went on";
    auto result = running.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the search was cancelled");
  }
  bool logged(std::string_view text) {
    for (int i = 0; i < 500 && logs.text().find(text) == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
    return logs.text().find(text) != std::string::npos;
  }

  test::LogCapture logs;
  fs::path endless{repo.path().native() + std::string(1, '\0')};
  boost::asio::strand<utils::Executor> strand = boost::asio::make_strand(runtime.executor());
  boost::asio::cancellation_signal cancel;
  std::future<std::expected<std::vector<SearchResult>, std::string>> running;
};

TEST_F(EndlessWalkTest, CancellingTheSearchStopsItsWalkAndTheIndexBuildItQueued) {
  start_search();
  cancel_search();
  EXPECT_TRUE(logged("Stopped building cache for repo: "));
}

// The worker is the cache's own task: its end stops the build in progress and
// waits for the worker, and a search after it still answers by walking.
TEST_F(EndlessWalkTest, TheEndStopsTheIndexBuildAndAwaitsTheWorker) {
  start_search();
  auto ending = boost::asio::co_spawn(runtime.executor(), cache->shutdown(10s), boost::asio::use_future);
  ASSERT_EQ(ending.wait_for(30s), std::future_status::ready) << "the worker did not end";
  ending.get();
  EXPECT_TRUE(logged("Stopped building cache for repo: "));
  EXPECT_EQ(logs.count("still runs"), 0) << logs.text();
  cancel_search();
  write("after.txt");
  EXPECT_TRUE(find(search("after"), "after.txt"));
}

TEST_F(EndlessWalkTest, DroppingTheServiceStopsTheIndexBuild) {
  start_search();
  cache.reset();
  EXPECT_TRUE(logged("Stopped building cache for repo: "));
  cancel_search();
}

}  // namespace
}  // namespace zq::services::file_search
