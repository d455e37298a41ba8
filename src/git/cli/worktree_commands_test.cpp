/*
 * Exercises the worktree commands on real repositories and checks the outcome on disk. The fixture
 * commits two top-level entries and adds a branch for the new worktrees to check out. Incomplete
 * checkouts are produced by a post-checkout hook or by deleting files, and the tests compare the
 * exact reason text, including its counts. Sparse and skip-worktree cases make sure that files
 * left out on purpose are not reported as missing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "git/cli/git_cli.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

namespace fs = std::filesystem;

class WorktreeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // These two files make two top-level entries, a.txt and src; the "1/2" expected further down
    // depends on that.
    repo.write("a.txt", "a\n");
    repo.write("src/main.c", "int main;\n");
    repo.commit_all("init");
    // A branch of its own is needed, since git refuses to add a worktree for a branch that is
    // checked out elsewhere.
    repo.git({"branch", "task"});
  }
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  GitCli cli;
};

TEST_F(WorktreeCommands, CreateListRemoveAndCreateAgain) {
  fs::path wt = tmp / "wt";
  ASSERT_TRUE(cli.worktree_add(repo.path(), wt, "task", false));
  EXPECT_TRUE(fs::exists(wt / "src/main.c"));
  auto listed = cli.list_worktrees(repo.path());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  // Git lists the main worktree first, so the added one is at index 1.
  EXPECT_EQ((*listed)[1], (WorktreeEntry{wt.string(), "task"}));

  std::ofstream(wt / "a.txt") << "dirty\n";
  EXPECT_FALSE(cli.worktree_remove(repo.path(), wt, false));  // git refuses a dirty worktree
  ASSERT_TRUE(cli.worktree_remove(repo.path(), wt, true));
  EXPECT_FALSE(fs::exists(wt));
  // Works only if the removal also dropped git's record of the path and freed the branch.
  ASSERT_TRUE(cli.worktree_add(repo.path(), wt, "task", false));
  EXPECT_EQ(test::GitRepo::at(wt).read("a.txt"), "a\n");

  // Directory removed behind git's back: prune forgets it.
  fs::remove_all(wt);
  ASSERT_TRUE(cli.worktree_prune(repo.path()));
  EXPECT_EQ(cli.list_worktrees(repo.path())->size(), 1u);
}

TEST_F(WorktreeCommands, Move) {
  fs::path wt = tmp / "wt";
  ASSERT_TRUE(cli.worktree_add(repo.path(), wt, "task", false));
  ASSERT_TRUE(cli.worktree_move(repo.path(), wt, tmp / "moved"));
  EXPECT_TRUE(fs::exists(tmp / "moved/a.txt"));
  // The byte 0xFF is not valid UTF-8, so the move is refused before git is started.
  EXPECT_EQ(cli.worktree_move(repo.path(), std::string("\xff"), tmp / "x").error().message, "Invalid old worktree path");
}

TEST_F(WorktreeCommands, OptionLikeBranchIsRefusedBeforeGitRuns) {
  fs::path wt = tmp / "evil";
  auto r = cli.worktree_add(repo.path(), wt, "--upload-pack=x", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, GitCliError::Kind::CommandFailed);
  EXPECT_FALSE(fs::exists(wt));
}

TEST_F(WorktreeCommands, MissingTopLevelEntriesAreRepairedOnce) {
  // A post-checkout hook that deletes a file leaves the new worktree incomplete;
  // with flag 1 it fires only on the branch checkout of "worktree add".
  fs::path hook = repo.path() / ".git/hooks/post-checkout";
  auto install_hook = [&](const char* body) {
    std::ofstream(hook) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(hook, fs::perms::owner_all);
  };
  // Without "exit 0" the failed flag test would end the hook with status 1, and git passes that on
  // as the status of the checkout, so the repair would look failed.
  install_hook("[ \"$3\" = 1 ] && rm -f a.txt; exit 0");
  auto r = cli.worktree_add(repo.path(), tmp / "wt", "task", false);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(fs::exists(tmp / "wt/a.txt"));

  // Deleting again after the forced checkout: exactly one repair, then failure.
  install_hook("rm -f a.txt");
  repo.git({"branch", "task2"});
  auto still = cli.worktree_add(repo.path(), tmp / "wt2", "task2", false);
  ASSERT_FALSE(still);
  EXPECT_EQ(still.error().message, "Worktree still incomplete after forced checkout: 1/2 top-level entries missing: a.txt");
}

TEST_F(WorktreeCommands, IncompleteCheckoutReasonCountsAndSortsMissingEntries) {
  // Starting at 10 keeps the numbers at two digits, so the sorted order of the names is also their
  // numeric order.
  for (int i = 0; i < 18; ++i) repo.write("f" + std::to_string(10 + i), "x");
  repo.commit_all("more");  // 20 top-level entries: a.txt, src, f10..f27
  EXPECT_EQ(detect_incomplete_checkout(repo.path()), std::nullopt);
  for (const char* gone : {"f27", "f12", "a.txt", "f15", "src", "f11", "f20"}) repo.remove(gone);
  // Seven names are gone but only the first five in sorted order are printed; f27 and src appear
  // in the count alone.
  EXPECT_EQ(detect_incomplete_checkout(repo.path()), "7/20 top-level entries missing: a.txt, f11, f12, f15, f20");

  repo.git({"checkout", "--", "."});
  // Marked skip-worktree, a.txt is expected to be absent, so deleting it leaves nothing to report.
  repo.git({"update-index", "--skip-worktree", "a.txt"});
  repo.remove("a.txt");
  EXPECT_EQ(detect_incomplete_checkout(repo.path()), std::nullopt);
}

// Names that a line-based listing quotes, read from the library's index and,
// where it cannot read a split index, from git's own listing.
TEST_F(WorktreeCommands, TopLevelNamesGitWouldQuoteAreFoundOnDisk) {
  // The plain index is read in-process and the split one through git ls-files; both ways must give
  // the same names.
  for (const bool split_index : {false, true}) {
    SCOPED_TRACE(split_index ? "split index" : "plain index");
    test::TempDir dir;
    test::GitRepo r(dir / "repo");
    if (split_index) r.git({"config", "core.splitIndex", "true"});
    // " padded " would be reported missing if either way trimmed the names.
    for (const char* name : {"say \"hi\".txt", "tab\there", "back\\slash", " padded "}) r.write(name, "x");
    r.write("src/main.c", "int main;\n");
    r.commit_all("init");
    r.git({"branch", "task"});

    auto added = cli.worktree_add(r.path(), dir / "wt", "task", false);
    ASSERT_TRUE(added) << added.error().to_string();
    EXPECT_EQ(detect_incomplete_checkout(dir / "wt"), std::nullopt);
    fs::remove(dir / "wt/say \"hi\".txt");
    // Five entries: the four unusual names and src.
    EXPECT_EQ(detect_incomplete_checkout(dir / "wt"), "1/5 top-level entries missing: say \"hi\".txt");
    test::GitRepo::at(dir / "wt").git({"update-index", "--skip-worktree", "say \"hi\".txt"});
    EXPECT_EQ(detect_incomplete_checkout(dir / "wt"), std::nullopt);
  }
}

TEST_F(WorktreeCommands, SparsePatternsCarryOverToTheNewWorktree) {
  repo.write("docs/guide.md", "x\n");
  repo.commit_all("docs");
  // Created while docs is already committed, so the new worktree has something to leave out.
  repo.git({"branch", "with-docs"});
  // Sparse checkout by directory keeps the files at the root as well as src, which is why a.txt is
  // expected below and docs is not.
  repo.git({"sparse-checkout", "set", "src"});
  ASSERT_FALSE(fs::exists(repo.path() / "docs"));

  auto added = cli.worktree_add(repo.path(), tmp / "wt", "with-docs", false);
  // The absent docs must not count as missing, or worktree_add would go on to force a checkout.
  ASSERT_TRUE(added) << added.error().to_string();
  EXPECT_TRUE(fs::exists(tmp / "wt/src/main.c"));
  EXPECT_TRUE(fs::exists(tmp / "wt/a.txt"));
  EXPECT_FALSE(fs::exists(tmp / "wt/docs"));
}

}  // namespace
}  // namespace zq::git
