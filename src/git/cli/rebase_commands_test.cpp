/*
 * Drives rebases and merges through success, conflict, continuation and abort on a repository in a
 * temporary directory. The fixture gives task one commit beyond main, and advance_main then makes
 * the branches diverge. Whether the paths overlap decides if a rebase runs through or stops, after
 * which the tests check both the returned error and the state left in the repository.
 */
#include <gtest/gtest.h>

#include "git/cli/git_cli.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

using CliKind = GitCliError::Kind;

class RebaseCli : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("file.txt", "base\n");
    old_base = repo.commit_all("base");
    repo.git({"checkout", "-q", "-b", "task"});
    repo.write("task.txt", "task\n");
    repo.commit_all("task work");
    // advance_main commits to whatever is checked out, so the setup ends on main.
    repo.git({"checkout", "-q", "main"});
  }
  // Needs main checked out and ends on task; tests that visit task first must switch back before
  // calling it.
  void advance_main(const std::string& file, const std::string& content) {
    repo.write(file, content);
    repo.commit_all("main moves");
    repo.git({"checkout", "-q", "task"});
  }
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  std::string old_base;
  GitCli cli;
};

TEST_F(RebaseCli, CleanRebaseReplaysTheTaskCommits) {
  advance_main("other.txt", "main\n");
  ASSERT_TRUE(cli.rebase_onto(repo.path(), "main", old_base, "task"));
  // With main as the direct parent of HEAD, exactly one commit was replayed.
  EXPECT_EQ(repo.rev_parse("HEAD~1"), repo.rev_parse("main"));
  EXPECT_FALSE(*cli.is_rebase_in_progress(repo.path()));
}

TEST_F(RebaseCli, ConflictStopsThenContinueFinishes) {
  repo.git({"checkout", "-q", "task"});
  repo.write("file.txt", "task side\n");
  repo.commit_all("task edits file");
  repo.git({"checkout", "-q", "main"});
  // Both branches now replace the only line of file.txt, so the replay has to stop.
  advance_main("file.txt", "main side\n");

  auto r = cli.rebase_onto(repo.path(), "main", old_base, "task");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CliKind::CommandFailed);
  EXPECT_NE(r.error().message.find("CONFLICT"), std::string::npos);
  EXPECT_TRUE(*cli.is_rebase_in_progress(repo.path()));
  // The open rebase is noticed before git is asked to start another, which gives this kind instead
  // of a CommandFailed.
  EXPECT_EQ(cli.rebase_onto(repo.path(), "main", old_base, "task").error(), GitCliError::rebase_in_progress());
  EXPECT_EQ(*cli.get_conflicted_files(repo.path()), std::vector<std::string>{"file.txt"});

  repo.write("file.txt", "resolved\n");
  // Staging the file marks the conflict as resolved; "rebase --continue" refuses to go on without
  // it.
  repo.git({"add", "file.txt"});
  auto cont = cli.continue_rebase(repo.path());
  ASSERT_TRUE(cont) << cont.error().to_string();
  EXPECT_FALSE(*cli.is_rebase_in_progress(repo.path()));
  EXPECT_EQ(repo.read("file.txt"), "resolved\n");
  // The rebase is over by now, so the text comes from the method's own guard and not from git.
  EXPECT_EQ(cli.continue_rebase(repo.path()).error().message, "No rebase in progress");
}

TEST_F(RebaseCli, AbortRestoresTheBranchAndGuardsDoNothingWhenIdle) {
  repo.git({"checkout", "-q", "task"});
  repo.write("file.txt", "task side\n");
  // This is the tip of task, the commit HEAD must return to after the abort.
  std::string before = repo.commit_all("task edits file");
  repo.git({"checkout", "-q", "main"});
  advance_main("file.txt", "main side\n");
  ASSERT_FALSE(cli.rebase_onto(repo.path(), "main", old_base, "task"));
  ASSERT_TRUE(cli.abort_rebase(repo.path()));
  EXPECT_EQ(repo.head(), before);
  // The five methods share one signature, so a list of member pointers can run them all. Nothing
  // is in progress at this point, and each must report success without doing anything.
  for (auto op : {&GitCli::abort_rebase, &GitCli::quit_rebase, &GitCli::abort_merge, &GitCli::abort_cherry_pick,
                  &GitCli::abort_revert})
    EXPECT_TRUE((cli.*op)(repo.path()));
}

TEST_F(RebaseCli, MergeInProgressIsDetectedAndAborted) {
  advance_main("file.txt", "main side\n");
  repo.write("file.txt", "task side\n");
  repo.commit_all("task edits file");
  // The conflict makes "git merge" exit with an error, which the helper throws; the unfinished
  // merge it leaves is what this test needs.
  EXPECT_ANY_THROW(repo.git({"merge", "main"}));
  EXPECT_TRUE(*cli.is_merge_in_progress(repo.path()));
  EXPECT_FALSE(*cli.is_cherry_pick_in_progress(repo.path()));
  ASSERT_TRUE(cli.abort_merge(repo.path()));
  EXPECT_FALSE(*cli.is_merge_in_progress(repo.path()));
}

TEST_F(RebaseCli, OptionLikeRevisionsAreRefused) {
  // The leading dashes make the name check refuse the value before any git call, so no file
  // appears.
  auto r = cli.rebase_onto(repo.path(), "--exec=touch pwned", old_base, "task");
  ASSERT_FALSE(r);
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "pwned"));
}

}  // namespace
}  // namespace zq::git
