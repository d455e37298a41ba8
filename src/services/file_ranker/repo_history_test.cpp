/*
 * Runs both history functions against real repositories that the git command line builds in a
 * temporary directory. The fixture's write and commit helpers shape the history, with fixed and
 * rising commit times that make each commit's position predictable. HOME points to a second
 * temporary directory and the system configuration is switched off, so the git settings of the
 * machine do not affect the results.
 */
#include "services/file_ranker/repo_history.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "utils/process.h"

namespace zq::services::file_ranker {
namespace {

namespace fs = std::filesystem;

class RepoHistoryTest : public ::testing::Test {
 protected:
  // The identity comes from the environment because git may refuse to commit without one.
  // ASSERT_TRUE returns only from this helper: a failing command marks the test as failed, but the
  // test body carries on.
  void git(std::vector<std::string> args, const std::string& date = "") {
    args.insert(args.begin(), {"git", "-C", repo.path().string()});
    utils::SpawnOptions options{.argv = args,
                                .env_set = {{"GIT_AUTHOR_NAME", "t"}, {"GIT_AUTHOR_EMAIL", "t@example.com"},
                                            {"GIT_COMMITTER_NAME", "t"}, {"GIT_COMMITTER_EMAIL", "t@example.com"},
                                            {"GIT_CONFIG_NOSYSTEM", "1"}}};
    if (!date.empty()) options.env_set.emplace_back("GIT_COMMITTER_DATE", date);
    auto out = utils::run_capture(options);
    ASSERT_TRUE(out && out->status.success()) << (out ? out->err : "spawn failed");
  }
  void write(const std::string& rel, const std::string& content) {
    fs::create_directories((repo / rel).parent_path());
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // the next git command looks at it.
    std::ofstream(repo / rel) << content;
  }
  // Commits with a time one minute after the previous commit, so that the
  // newest-first order is the order of the commits here.
  void commit(const std::string& message) {
    git({"add", "-A"});
    // The counter is raised first, so c0 gets 1700000060 and c4 gets 1700000300. This is the
    // committer date, the one the walk sorts by and reports.
    const std::string when = std::to_string(1700000000 + 60 * ++commits) + " +0000";
    git({"commit", "-q", "--allow-empty", "-m", message}, when);
  }

  test::TempDir repo;
  test::TempDir home;
  // Must stay below home, whose path it reads while the members are initialised in order.
  test::ScopedEnv home_env{"HOME", home.path().c_str()};
  int commits = 0;
};

TEST_F(RepoHistoryTest, CountsEveryChangedFileFromHeadBackwards) {
  git({"init", "-q"});
  write("a.txt", "1");
  write("deep/x/y.txt", "1");
  write("gone.txt", "1");
  write("swap", "file first");
  commit("c0");  // position 4
  write("a.txt", "2");
  write("deep/x/y.txt", "2");
  commit("c1");  // position 3
  fs::remove(repo / "gone.txt");
  fs::remove(repo / "swap");
  write("swap/inner.txt", "a directory now");
  commit("c2");  // position 2
  fs::permissions(repo / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
  commit("c3");  // position 1: a mode change counts
  commit("c4");  // position 0: empty

  auto stats = collect_recent_file_stats(repo.path(), 100);
  ASSERT_TRUE(stats) << stats.error();
  struct Expect {
    const char* path;
    std::uint64_t last_index;
    std::uint32_t count;
  };
  // Each row is path, newest position, count. "a.txt" changes in c0, c1 and c3, which gives 3
  // changes with the newest at position 1. "gone.txt" counts its creation in c0 and its deletion
  // in c2.
  const Expect expected[] = {
      {"a.txt", 1, 3}, {"deep/x/y.txt", 3, 2}, {"gone.txt", 2, 2}, {"swap", 2, 2}, {"swap/inner.txt", 2, 1},
  };
  ASSERT_EQ(stats->size(), std::size(expected));
  for (const auto& e : expected) {
    ASSERT_TRUE(stats->contains(e.path)) << e.path;
    EXPECT_EQ(stats->at(e.path).last_index, e.last_index) << e.path;
    EXPECT_EQ(stats->at(e.path).commit_count, e.count) << e.path;
  }
  // c3 is the fourth commit, hence four minutes after the base time.
  EXPECT_EQ(stats->at("a.txt").last_time, utils::Timestamp(std::chrono::seconds(1700000000 + 60 * 4)));

  // The two newest commits are c4, which is empty, and c3, which only changes the mode of "a.txt".
  auto limited = collect_recent_file_stats(repo.path(), 2);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 1u);
  EXPECT_EQ(limited->at("a.txt").commit_count, 1u);
}

TEST_F(RepoHistoryTest, HeadOfARepositoryAndItsFailures) {
  EXPECT_FALSE(read_head_commit(repo.path()));  // not a repository
  git({"init", "-q"});
  auto unborn = read_head_commit(repo.path());
  ASSERT_FALSE(unborn);
  EXPECT_EQ(unborn.error(), "Repository has unborn branch (HEAD points to non-existent ref): " + repo.path().string());
  write("a.txt", "1");
  commit("c0");
  auto head = read_head_commit(repo.path());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size(), 40u);
  EXPECT_FALSE(read_head_commit(repo / "a.txt"));
  fs::create_directories(repo / "sub");
  EXPECT_FALSE(read_head_commit(repo / "sub"));  // opened exactly there, no search upwards
}

}  // namespace
}  // namespace zq::services::file_ranker
