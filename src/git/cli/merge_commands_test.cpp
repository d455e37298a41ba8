/*
 * Runs the squash merge, stash, commit and staging commands on a repository in a temporary
 * directory and inspects the outcome with plain git calls. Each test starts on a task branch level
 * with main and then shapes files and commits to reach the case it needs. Return values are
 * checked together with history, file contents or the stash, since a success value alone would not
 * show what git recorded.
 */
#include <gtest/gtest.h>

#include "git/cli/git_cli.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

class SquashMergeCli : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("shared.txt", "base\n");
    repo.write("a.txt", "a\n");
    repo.write("b.txt", "b\n");
    repo.commit_all("base");
    repo.git({"checkout", "-q", "-b", "task"});
  }
  // Declared before repo because members are built in order and repo's path lies inside it.
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  GitCli cli;
};

TEST_F(SquashMergeCli, FilesTheTaskBranchDeletedStayOnTheBase) {
  repo.remove("a.txt");
  repo.remove("b.txt");
  repo.write("new.txt", "new\n");
  repo.commit_all("task work");
  auto id = cli.merge_squash_commit(repo.path(), "main", "task", "Squashed");
  ASSERT_TRUE(id) << id.error().to_string();
  EXPECT_EQ(*id, repo.head());
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Squashed\n");
  // ls-tree reads the committed tree, so this shows that a.txt and b.txt were restored before the
  // commit and not merely on disk.
  EXPECT_EQ(repo.git({"ls-tree", "--name-only", "HEAD"}), "a.txt\nb.txt\nnew.txt\nshared.txt\n");
  // The base commit and the squash make 2; an ordinary merge commit would also bring in "task
  // work" and give 3.
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2\n");
}

// task still equals main, so the merge stages nothing and "git commit" exits with an error.
TEST_F(SquashMergeCli, NothingNewFailsAtTheCommit) {
  auto r = cli.merge_squash_commit(repo.path(), "main", "task", "Squashed");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, GitCliError::Kind::CommandFailed);
}

TEST_F(SquashMergeCli, StashAroundTheMerge) {
  repo.write("new.txt", "new\n");
  repo.write("shared.txt", "task\n");
  repo.commit_all("task work");
  repo.git({"checkout", "-q", "main"});

  // Clean: no stash, no pop.
  auto clean = cli.merge_squash_commit_with_stash(repo.path(), "main", "task", "one");
  ASSERT_TRUE(clean) << clean.error().to_string();
  EXPECT_FALSE(clean->stash_conflicts);
  EXPECT_EQ(repo.git({"stash", "list"}), "");

  // Local edits that conflict with the merged result: committed, then the pop conflicts.
  repo.git({"checkout", "-q", "task"});
  repo.write("a.txt", "task a\n");
  // The first squash left main and task with equal new.txt and shared.txt, so the second merge
  // meets no conflict in them although the common ancestor is still "base".
  repo.commit_all("more task work");
  repo.git({"checkout", "-q", "main"});
  // The uncommitted edit and the task commit change the same single line of a.txt, which makes the
  // pop conflict.
  repo.write("a.txt", "local a\n");
  auto conflicted = cli.merge_squash_commit_with_stash(repo.path(), "main", "task", "two");
  // A conflicted pop still counts as success, because the squash commit is already in place.
  ASSERT_TRUE(conflicted) << conflicted.error().to_string();
  EXPECT_TRUE(conflicted->stash_conflicts);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "two\n");
  EXPECT_EQ(*cli.get_conflicted_files(repo.path()), std::vector<std::string>{"a.txt"});
}

TEST_F(SquashMergeCli, UntrackedOnlyIsStashedAndPoppedBack) {
  repo.write("scratch.txt", "mine\n");
  auto pushed = cli.stash_push(repo.path(), "msg");
  ASSERT_TRUE(pushed);
  EXPECT_TRUE(*pushed);
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "scratch.txt"));
  EXPECT_EQ(cli.stash_pop(repo.path()).value_or(false), true);
  EXPECT_EQ(repo.read("scratch.txt"), "mine\n");
  repo.remove("scratch.txt");
  // The fallback is the opposite of the expected value, so an error fails the check as well.
  EXPECT_EQ(cli.stash_push(repo.path(), "nothing left").value_or(true), false);
}

TEST_F(SquashMergeCli, PopWithoutStashFailsWithGitsMessage) {
  auto r = cli.stash_pop(repo.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, GitCliError::Kind::CommandFailed);
  // Searching backwards from position 0 can match only at the start, so this tests for a missing
  // prefix.
  EXPECT_EQ(r.error().message.rfind("--- stderr", 0), std::string::npos);
}

TEST_F(SquashMergeCli, CommitAndAddAll) {
  repo.write("n.txt", "n\n");
  repo.write("node_modules/x.js", "x\n");
  ASSERT_TRUE(cli.add_all(repo.path()));
  ASSERT_TRUE(cli.commit(repo.path(), "msg with \"quotes\""));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "msg with \"quotes\"\n");
  // The file exists on disk, yet add_all's pathspec filter kept it out of the index.
  EXPECT_EQ(repo.git({"ls-files", "node_modules"}), "");
}

}  // namespace
}  // namespace zq::git
