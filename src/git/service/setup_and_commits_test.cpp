/*
 * Runs GitService against real repositories in temporary directories and checks the outcome with
 * plain git commands. The ServiceSetup fixture leaves each test to build its own repository, while
 * ServiceReset starts from two commits that give one file different contents. The statistics tests
 * set the author and committer dates of their commits, because positions in the result count back
 * from the newest commit and must not depend on how fast the test runs.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

using Kind = GitServiceError::Kind;

class ServiceSetup : public ::testing::Test {
 protected:
  test::TempDir tmp;
  GitService svc;
};

TEST_F(ServiceSetup, NewRepositoryHasOneEmptyCommitOnMainByTheFallbackIdentity) {
  auto path = tmp / "a/b/new";
  ASSERT_TRUE(svc.initialize_repo_with_main_branch(path));
  // The log prints one line per commit, so matching the whole output also proves that there is
  // exactly one. The last field is the id of the commit's tree, here the tree without entries.
  EXPECT_EQ(test::run_git(path, {"log", "--format=%an <%ae>|%s|%T"}),
            "Zelqo <noreply@zelqo.dev>|Initial commit|4b825dc642cb6eb9a060e54bf8d69288fbee4904\n");
  EXPECT_EQ(svc.get_current_branch(path).value(), "main");
  // Again on the same path: "main" already has a commit, which would not be its parent.
  EXPECT_EQ(svc.initialize_repo_with_main_branch(path).error().kind, Kind::Git);
}

TEST_F(ServiceSetup, IdentityFixWritesOnlyTheMissingKey) {
  test::GitRepo repo(tmp / "repo");
  // Only the email is dropped; the name configured in the test repository must come through
  // unchanged, which shows that an existing key is not overwritten by the fallback.
  repo.git({"config", "--unset", "user.email"});
  ASSERT_TRUE(svc.ensure_cli_commit_identity(repo.path()));
  EXPECT_EQ(repo.git({"config", "--local", "user.name"}), "Test User\n");
  EXPECT_EQ(repo.git({"config", "--local", "user.email"}), "noreply@zelqo.dev\n");
  // Ensured once per process: a later loss is not repaired until restart.
  repo.git({"config", "--unset", "user.email"});
  ASSERT_TRUE(svc.ensure_cli_commit_identity(repo.path()));
  // git config exits with an error when the key is absent, and the helper turns that into an
  // exception, so a throw here means the second call wrote nothing.
  EXPECT_ANY_THROW(repo.git({"config", "--local", "user.email"}));
}

TEST_F(ServiceSetup, CommitEverythingOrFailWhenNothingChanged) {
  test::GitRepo repo(tmp / "repo");
  repo.write("a.txt", "a\n");
  // a.txt has not been added to the index, so a successful commit shows that commit() stages
  // untracked files itself.
  auto made = svc.commit(repo.path(), "Agent changes");
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Agent changes\n");
  auto nothing = svc.commit(repo.path(), "again");
  ASSERT_FALSE(nothing);
  // rfind with position 0 tests for a prefix. What follows it is git's own wording, which the test
  // leaves open.
  EXPECT_EQ(nothing.error().to_string().rfind("Invalid repository: git commit failed: ", 0), 0u);
}

class ServiceReset : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("a.txt", "one\n");
    first = repo.commit_all("one");
    repo.write("a.txt", "two\n");
    second = repo.commit_all("two");
  }
  // Members are built in declaration order and the repository's path comes from tmp, so tmp has to
  // stay first.
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  std::string first, second;
  GitService svc;
};

TEST_F(ServiceReset, ResetRefusesADirtyWorktreeUnlessForced) {
  repo.write("a.txt", "edit\n");
  auto refused = svc.reset_worktree_to_commit(repo.path(), first, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::WorktreeDirty);
  EXPECT_EQ(refused.error().to_string(), "main has uncommitted changes: a.txt");
  ASSERT_TRUE(svc.reset_worktree_to_commit(repo.path(), first, true));
  EXPECT_EQ(repo.head(), first);
  EXPECT_EQ(repo.read("a.txt"), "one\n");
}

TEST_F(ServiceReset, ReconcilePolicy) {
  // The expected pair follows one rule. The first value is true when HEAD is not at the target or
  // the tree is dirty; the second, applied, also needs perform, and force if the tree is dirty.
  // Row three is at the target but dirty and not forced, which gives {true, false}.
  struct Case {
    bool at_target, perform, force, dirty;
    WorktreeResetOutcome expected;
  } cases[] = {
      {true, true, false, false, {false, false}},
      {true, true, true, true, {true, true}},
      {true, true, false, true, {true, false}},
      {false, false, false, false, {true, false}},
      {false, true, false, true, {true, false}},
      {false, true, false, false, {true, true}},
      {false, true, true, true, {true, true}},
  };
  for (const auto& c : cases) {
    // An earlier row may have moved HEAD or left a dirty file behind, so every row starts again
    // from the second commit with a clean tree.
    repo.git({"reset", "-q", "--hard", second});
    if (c.dirty) repo.write("a.txt", "dirty\n");
    std::string target = c.at_target ? second : first;
    auto out = svc.reconcile_worktree_to_commit(repo.path(), target, {c.perform, c.force, c.dirty, true});
    EXPECT_EQ(out, c.expected) << c.at_target << c.perform << c.force << c.dirty;
    if (out.applied) {
      EXPECT_EQ(repo.head(), target);
    }
  }
}

TEST_F(ServiceSetup, RecentFileStats) {
  // Commit times one hour apart, so that time order is the commit order.
  test::GitRepo repo(tmp / "repo");
  int hour = 0;
  auto commit = [&](const char* file, const char* content) {
    repo.write(file, content);
    repo.git({"add", "-A"});
    // The hour is a single digit after a literal zero, so this helper yields valid dates for at
    // most ten commits.
    std::string date = "2024-01-01T0" + std::to_string(hour++) + ":00:00Z";
    test::run_git(repo.path(), {"commit", "-q", "-m", file},
                  {{"GIT_COMMITTER_DATE", date}, {"GIT_AUTHOR_DATE", date}});
  };
  commit("a.txt", "1\n");
  commit("a.txt", "2\n");
  commit("b.txt", "b\n");
  commit("a.txt", "3\n");
  // With a limit of 2 only the commits of hour 3 (a.txt, index 0) and hour 2 (b.txt, index 1) are
  // seen, so a.txt counts once although three commits touched it.
  auto two = svc.collect_recent_file_stats(repo.path(), 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_EQ(two->at("a.txt").commit_count, 1u);
  EXPECT_EQ(two->at("a.txt").last_index, 0u);
  EXPECT_EQ(two->at("b.txt").last_index, 1u);
  EXPECT_EQ(utils::format_rfc3339(two->at("b.txt").last_time), "2024-01-01T02:00:00Z");
  auto all = svc.collect_recent_file_stats(repo.path(), 100);
  EXPECT_EQ(all->at("a.txt").commit_count, 3u);  // the root commit counts as adding it

  test::GitRepo empty(tmp / "empty");
  // Without a commit there is no HEAD to start from, and that is reported as an error rather than
  // as empty statistics.
  EXPECT_EQ(svc.collect_recent_file_stats(empty.path(), 10).error().kind, Kind::Git);
}

TEST_F(ServiceSetup, RecentFileStatsFollowDeletionsDirectoriesAndModes) {
  test::GitRepo repo(tmp / "repo");
  int minute = 0;
  auto commit = [&] {
    repo.git({"add", "-A"});
    std::string date = "2024-01-01T00:0" + std::to_string(minute++) + ":00Z";
    // The last commit of this test changes nothing, and git would refuse it without --allow-empty.
    test::run_git(repo.path(), {"commit", "-q", "--allow-empty", "-m", "c"},
                  {{"GIT_COMMITTER_DATE", date}, {"GIT_AUTHOR_DATE", date}});
  };
  repo.write("a.txt", "1");
  repo.write("deep/x/y.txt", "1");
  repo.write("deep/other/z.txt", "1");
  repo.write("gone.txt", "1");
  repo.write("swap", "a file first");
  commit();  // position 4
  repo.write("a.txt", "2");
  repo.write("deep/x/y.txt", "2");
  commit();  // position 3
  repo.remove("gone.txt");
  // A file gives way to a directory of the same name in one commit, so that commit counts both as
  // a deletion of "swap" and as an addition of "swap/inner.txt".
  repo.remove("swap");
  repo.write("swap/inner.txt", "a directory now");
  commit();  // position 2
  fs::permissions(repo.path() / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
  commit();  // position 1: a mode change counts
  commit();  // position 0: empty

  auto stats = svc.collect_recent_file_stats(repo.path(), 100);
  ASSERT_TRUE(stats);
  struct Expect {
    const char* path;
    std::size_t last_index;
    std::uint32_t count;
  };
  const Expect expected[] = {{"a.txt", 1, 3},    {"deep/other/z.txt", 4, 1}, {"deep/x/y.txt", 3, 2},
                             {"gone.txt", 2, 2}, {"swap", 2, 2},             {"swap/inner.txt", 2, 1}};
  // Together with the lookups below, the equal size rules out extra entries such as the directory
  // "deep".
  ASSERT_EQ(stats->size(), std::size(expected));
  for (const auto& e : expected) {
    ASSERT_TRUE(stats->contains(e.path)) << e.path;
    EXPECT_EQ(stats->at(e.path).last_index, e.last_index) << e.path;
    EXPECT_EQ(stats->at(e.path).commit_count, e.count) << e.path;
  }
}

TEST_F(ServiceSetup, RecentFileStatsWithAMemoMatchAFreshWalkAsHistoryMoves) {
  test::GitRepo repo(tmp / "repo");
  int hour = 0;
  auto commit = [&](const char* file, std::vector<std::string> extra = {}) {
    // The counter doubles as content, so writing the same file again always leaves something to
    // commit.
    repo.write(file, std::to_string(hour));
    repo.git({"add", "-A"});
    std::string date = "2024-01-01T" + fmt::format("{:02}", hour++) + ":00:00Z";
    std::vector<std::string> args{"commit", "-q", "-m", file};
    args.insert(args.end(), extra.begin(), extra.end());
    test::run_git(repo.path(), args, {{"GIT_COMMITTER_DATE", date}, {"GIT_AUTHOR_DATE", date}});
  };
  for (const char* file : {"a.txt", "b.txt", "dir/c.txt", "a.txt"}) commit(file);
  // One memo lives through all the steps, so each walk meets entries recorded under an earlier
  // HEAD.
  CommitChangesMemo memo;
  const std::function<void()> steps[] = {
      [] {},
      [&] { commit("d.txt"); },
      [&] { commit("dir/e.txt", {"--amend"}); },  // same parent, new id
      [&] {
        // Going back two commits drops the amended commit and the second a.txt, so the next commit
        // grows from dir/c.txt on a different line of history.
        repo.git({"reset", "-q", "--hard", "HEAD~2"});
        commit("b.txt");
      },
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i]();
    auto remembered = svc.collect_recent_file_stats(repo.path(), 3, &memo);
    auto fresh = svc.collect_recent_file_stats(repo.path(), 3);
    ASSERT_TRUE(remembered && fresh) << i;
    EXPECT_EQ(*remembered, *fresh) << i;
    // The memo holds just the three commits of the current window: entries that fall out of it are
    // dropped instead of piling up.
    EXPECT_EQ(memo.size(), 3u) << i;
    EXPECT_TRUE(memo.contains(repo.head())) << i;
  }

  // A remembered commit whose first parent no longer matches (a shallow
  // boundary deepened, say) is diffed again.
  memo[repo.head()] = std::make_shared<const CommitChanges>(CommitChanges{"", {"stale.txt"}});
  auto remembered = svc.collect_recent_file_stats(repo.path(), 3, &memo);
  ASSERT_TRUE(remembered);
  EXPECT_FALSE(remembered->contains("stale.txt"));
  EXPECT_EQ(*remembered, *svc.collect_recent_file_stats(repo.path(), 3));
}

}  // namespace
}  // namespace zq::git
