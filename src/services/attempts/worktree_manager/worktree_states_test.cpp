// Creating and checking worktrees, grouped by the state the worktree is in
// when ensure_worktree_exists or create_worktree meets it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "services/attempts/worktree_manager/worktree_fixture.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "tests/support/log_capture.h"

namespace zq::services::worktree_manager {
namespace {

namespace fs = std::filesystem;
using Kind = WorktreeError::Kind;

// The tests share one target path, `wt`, and the branch "task". Git allows a branch in one
// worktree at a time, so tests that go through several states must free the branch between rounds.
class WorktreeStates : public WorktreeFixture {
 protected:
  const fs::path wt = managed / "ws" / "repo";

  WorktreeResult<void> ensure(const fs::path& path, const std::string& branch = "task",
                              std::optional<std::string> base_branch = "main") {
    // Blocks until the operation is finished, so the disk and the captured log can be checked
    // straight afterwards.
    return run(WorktreeManager::ensure_worktree_exists(repo.path(), branch, path, std::move(base_branch)));
  }
  // A proper worktree of "task" at wt, with an untracked file that only survives if it is left alone.
  void make_intact() {
    ASSERT_TRUE(ensure(wt));
    std::ofstream(wt / "untracked.txt") << "work";
  }
  bool untouched() const { return fs::exists(wt / "untracked.txt"); }
  // The source repository has two tracked files, one at the top and one in a directory, and both
  // must be on disk.
  bool complete() const { return fs::exists(wt / "README.md") && fs::exists(wt / "src/main.c"); }
};

// Main is moved one commit ahead while "task" stays at the first. A branch wrongly started from
// HEAD would contain later.txt and would not resolve to `base`.
TEST_F(WorktreeStates, NewWorktreeOnANewBranchFromTheBase) {
  repo.write("later.txt", "x");
  repo.commit_all("main moves on");
  ASSERT_TRUE(run(WorktreeManager::create_worktree(repo.path(), "feature", wt, "task", true)));
  EXPECT_TRUE(complete());
  EXPECT_FALSE(fs::exists(wt / "later.txt"));
  EXPECT_EQ(repo.rev_parse("feature"), base);
  EXPECT_TRUE(registered(wt));
  EXPECT_EQ(test::GitRepo::at(wt).git({"branch", "--show-current"}), "feature\n");
}

TEST_F(WorktreeStates, NewWorktreeOnAnExistingBranchKeepsTheBranch) {
  repo.git({"branch", "-f", "task", "main"});
  test::LogCapture logs;
  // The base "nope" does not exist, and the call still succeeds: the base is not needed once the
  // branch is there.
  ASSERT_TRUE(run(WorktreeManager::create_worktree(repo.path(), "task", wt, "nope", true)));
  EXPECT_EQ(logs.count("Branch 'task' already exists, skipping creation"), 1);
  EXPECT_EQ(logs.count("Successfully created worktree task at " + wt.string() + " (git CLI)"), 1);
  EXPECT_TRUE(complete());
}

// The failure comes from making the branch, before the worktree path is touched, so neither the
// directory nor the branch may be left behind.
TEST_F(WorktreeStates, NewBranchFromAMissingBaseCreatesNothing) {
  auto r = run(WorktreeManager::create_worktree(repo.path(), "feature", wt, "nope", true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::GitService);
  EXPECT_EQ(r.error().to_string(), "Branch not found: nope");
  EXPECT_FALSE(fs::exists(wt));
  // rev_parse throws for a reference that does not resolve, so the exception is the proof that no
  // branch was made.
  EXPECT_THROW(repo.rev_parse("refs/heads/feature"), std::runtime_error);
}

TEST_F(WorktreeStates, IntactIsLeftAlone) {
  make_intact();
  // Capturing starts after the set-up, so that the log lines of the first creation are not
  // counted.
  test::LogCapture logs;
  ASSERT_TRUE(ensure(wt));
  EXPECT_EQ(logs.count("Worktree already properly set up at path: " + wt.string()), 1);
  EXPECT_EQ(logs.count("needs recreation"), 0);
  EXPECT_TRUE(untouched());
}

// A worktree must be both registered and complete; the four cases break one side or the other. In
// the last, the tracked top-level entries are README.md and src, so deleting src gives "1/2
// top-level entries missing".
TEST_F(WorktreeStates, BrokenWorktreesAreRecreatedFromNothing) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* warning;  // logged by the check, when the state has one
  };
  const Case cases[] = {
      {"directory deleted", [this] { fs::remove_all(wt); }, nullptr},
      {"registration pruned", [this] { fs::remove_all(repo.path() / ".git/worktrees/repo"); }, nullptr},
      {".git file missing", [this] { fs::remove(wt / ".git"); }, "is registered but missing .git marker"},
      {"top-level files missing", [this] { fs::remove_all(wt / "src"); },
       "has .git marker but files are missing (1/2 top-level entries missing: src)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // After the first round this finds the complete worktree that the previous round recreated and
    // only puts the untracked file back.
    make_intact();
    c.damage();
    test::LogCapture logs;
    ASSERT_TRUE(ensure(wt));
    EXPECT_EQ(logs.count("Worktree needs recreation at path: " + wt.string()), 1);
    if (c.warning) {
      EXPECT_EQ(logs.count(c.warning), 1) << logs.text();
    }
    EXPECT_TRUE(complete());
    // The untracked file must be gone: had the worktree been repaired in place, it would have
    // survived.
    EXPECT_FALSE(untouched());
    EXPECT_TRUE(registered(wt));
    EXPECT_EQ(test::GitRepo::at(wt).git({"branch", "--show-current"}), "task\n");
  }
}

// A sparse checkout leaves out files on purpose while the index still lists them. If they counted
// as missing, the check would recreate the worktree and lose the user's untracked work.
TEST_F(WorktreeStates, ASparseCheckoutCountsAsComplete) {
  make_intact();
  const test::GitRepo w = test::GitRepo::at(wt);
  // Only README.md stays selected, so git takes src off the disk; the untracked file is not git's
  // to remove and stays.
  w.git({"sparse-checkout", "set", "--no-cone", "/README.md"});
  ASSERT_FALSE(fs::exists(wt / "src"));
  EXPECT_EQ(WorktreeManager::verify_worktree_files_exist(wt), std::nullopt);
  test::LogCapture logs;
  ASSERT_TRUE(ensure(wt));
  EXPECT_EQ(logs.count("needs recreation"), 0);
  EXPECT_TRUE(untouched());
}

// "task" still points to `base` while main has moved to `head`, so the two rounds tell a branch
// made from the named base from one made from HEAD when no base is given.
TEST_F(WorktreeStates, DeletedBranchIsRecreatedFromTheBaseOrHead) {
  repo.write("later.txt", "x");
  const std::string head = repo.commit_all("main moves on");
  const std::pair<std::optional<std::string>, std::string> cases[] = {{"task", base}, {std::nullopt, head}};
  for (const auto& [base_branch, want] : cases) {
    // -f is needed in the second round, where "gone" exists again from the first.
    repo.git({"branch", "-f", "gone", base});
    ASSERT_TRUE(ensure(wt, "gone"));
    fs::remove_all(wt);
    // The order matters: git will not delete a branch that a registered worktree has checked out,
    // so the registration is pruned before the branch is deleted.
    repo.git({"worktree", "prune"});
    repo.git({"branch", "-D", "gone"});
    test::LogCapture logs;
    ASSERT_TRUE(ensure(wt, "gone", base_branch));
    // The three log lines follow the recovery: the add fails for want of the branch, the branch is
    // made again, and a later add succeeds.
    EXPECT_EQ(logs.count("Branch 'gone' appears to be missing (invalid reference)"), 1);
    EXPECT_EQ(logs.count("Recreated branch 'gone' from '" + base_branch.value_or("HEAD") + "'"), 1);
    EXPECT_EQ(logs.count("after metadata cleanup (git CLI)"), 1);
    EXPECT_EQ(repo.rev_parse("gone"), want);
    EXPECT_TRUE(complete());
    // Frees the branch for the next round, since git would refuse to reset it while this worktree
    // is registered.
    fs::remove_all(wt);
    repo.git({"worktree", "prune"});
  }
}

// "task" is already checked out at `old_wt`, so git would refuse to add it at `wt`. Both paths are
// in the managed root, which lets the manager remove the old holder, whether or not its directory
// still exists.
TEST_F(WorktreeStates, BranchHeldByAStaleRegistrationInsideTheManagedDirectories) {
  const fs::path old_wt = managed / "old" / "repo";
  struct Case {
    const char* name;
    std::function<void()> leave;
    const char* log;
  };
  const Case cases[] = {
      {"directory left", [] {}, "Force-removing stale registration"},
      // The clean-up before the add prunes it, so the first add succeeds.
      {"directory gone", [&] { fs::remove_all(old_wt); }, "(git CLI)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ensure(old_wt));
    c.leave();
    // Starts after the old worktree is made and damaged; otherwise its own creation message would
    // count towards "(git CLI)".
    test::LogCapture logs;
    ASSERT_TRUE(ensure(wt));
    EXPECT_EQ(logs.count(c.log), 1);
    EXPECT_TRUE(complete());
    EXPECT_TRUE(registered(wt));
    EXPECT_FALSE(registered(old_wt));
    EXPECT_FALSE(fs::exists(old_wt));
    // Gives "task" back, so that the next round can check it out at `old_wt` again.
    fs::remove_all(wt);
    repo.git({"worktree", "prune"});
  }
}

TEST_F(WorktreeStates, ALockedRegistrationOfAMissingDirectoryIsOnlyPruned) {
  // A locked worktree may sit on a drive that is not mounted: its registration stays.
  const fs::path away = managed / "usb" / "repo";
  ASSERT_TRUE(ensure(away));
  // Git's prune skips locked entries. "task" therefore stays taken after the pruning, and the
  // operation ends with git's refusal as a GitService error.
  repo.git({"worktree", "lock", away.string()});
  fs::remove_all(away);
  test::LogCapture logs;
  auto r = ensure(wt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::GitService);
  EXPECT_EQ(logs.count("which no longer exists. Pruning registrations."), 1);
  EXPECT_TRUE(registered(away));
  // The "locked" file is git's lock mark inside the entry; its presence shows that the entry was
  // kept and not replaced by a new one of the same name.
  EXPECT_TRUE(fs::exists(repo.path() / ".git/worktrees/repo/locked"));
}

// The same conflict as with a stale registration, but the holder lies outside the managed root.
// The manager must give up with an error that names the holder's path, so the user can find it.
TEST_F(WorktreeStates, BranchHeldByAWorktreeOutsideIsLeftAndNamed) {
  const fs::path users = outside / "mine";
  repo.git({"worktree", "add", "-q", users.string(), "task"});
  // Would be lost if the worktree were removed or checked out again, so it is read back below.
  std::ofstream(users / "README.md") << "uncommitted edit";
  auto r = ensure(wt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::InvalidPath);
  EXPECT_EQ(r.error().to_string(), "Invalid path: branch 'task' is checked out in the worktree at '" + users.string() +
                                       "', outside zelqo-managed directories; left in place");
  EXPECT_TRUE(registered(users));
  EXPECT_EQ(test::GitRepo::at(users).read("README.md"), "uncommitted edit");
  EXPECT_FALSE(fs::exists(wt));
}

// The directory is not a registered worktree, so the check wants to recreate it, which begins with
// deleting what is there. The guard has to refuse before the first file goes.
TEST_F(WorktreeStates, ALeftoverDirectoryOutsideIsNotDeleted) {
  const fs::path target = outside / "repo";
  fs::create_directories(target);
  std::ofstream(target / "notes.txt") << "mine";
  auto r = ensure(target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::InvalidPath);
  EXPECT_TRUE(r.error().to_string().starts_with("Invalid path: Safety guard: refusing to remove '" + target.string()));
  EXPECT_TRUE(fs::exists(target / "notes.txt"));
}

TEST_F(WorktreeStates, ABareRepositoryHasNoWorkingDirectory) {
  const fs::path bare = tmp / "bare.git";
  // The bare clone brings "task" along, so a missing branch cannot be the cause of the failure;
  // only the lack of a working directory is left.
  test::run_git(tmp.path(), {"clone", "-q", "--bare", repo.path().string(), bare.string()});
  auto r = run(WorktreeManager::ensure_worktree_exists(bare, "task", wt, std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Repository error: Repository has no working directory");
  EXPECT_FALSE(fs::exists(wt));
}

// Git's record and the caller may spell one directory differently. The record is rewritten to go
// through a symbolic link, and the lookup must succeed with the real path and with the linked one.
TEST_F(WorktreeStates, AGitdirUnderASymbolicLinkMatchesTheCanonicalPath) {
  make_intact();
  fs::create_directory_symlink(managed, tmp / "link");
  const fs::path gitdir_file = repo.path() / ".git/worktrees/repo/gitdir";
  // Ends with a line break as git writes it, so the trimming is exercised as well.
  std::ofstream(gitdir_file, std::ios::trunc) << (tmp / "link/ws/repo/.git").string() << "\n";
  EXPECT_EQ(WorktreeManager::find_worktree_git_internal_name(repo.path(), wt), "repo");
  EXPECT_EQ(WorktreeManager::find_worktree_git_internal_name(repo.path(), tmp / "link/ws/repo"), "repo");
  // This path does not exist and cannot be canonicalised; it is compared as spelled and must match
  // no entry.
  EXPECT_EQ(WorktreeManager::find_worktree_git_internal_name(repo.path(), managed / "ws/other"), std::nullopt);
}

// Having no worktrees is an ordinary answer without a name, while a repository that cannot be
// opened is an error, unwrapped to the Git kind.
TEST_F(WorktreeStates, ARepositoryWithoutWorktreesAnswersNoName) {
  EXPECT_EQ(WorktreeManager::find_worktree_git_internal_name(repo.path(), wt), std::nullopt);
  EXPECT_EQ(WorktreeManager::find_worktree_git_internal_name(tmp / "no-repo", wt).error().kind, Kind::Git);
}

}  // namespace
}  // namespace zq::services::worktree_manager
