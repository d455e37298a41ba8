#include <gtest/gtest.h>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

namespace fs = std::filesystem;
using Kind = GitServiceError::Kind;

class ServiceRebase : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 12; ++i) source.write("f" + std::to_string(i) + ".txt", "base\n");
    old_base = source.commit_all("base");
    source.git({"branch", "task"});
    source.git({"worktree", "add", "-q", wt.string(), "task"});
  }
  void commit_in(const test::GitRepo& r, const std::string& message) const { r.commit_all(message); }

  test::TempDir tmp;
  test::GitRepo source{tmp / "source"};
  fs::path wt = tmp / "wt";
  test::GitRepo task = test::GitRepo::at(wt);
  std::string old_base;
  GitService svc;
};

TEST_F(ServiceRebase, RebaseOntoTheMovedBase) {
  task.write("t.txt", "t\n");
  commit_in(task, "task");
  source.write("m.txt", "m\n");
  commit_in(source, "main moves");
  auto id = svc.rebase_branch(source.path(), wt, "main", old_base, "task");
  ASSERT_TRUE(id) << id.error().to_string();
  EXPECT_EQ(*id, task.head());
  EXPECT_EQ(task.rev_parse("HEAD~1"), source.rev_parse("main"));
}

TEST_F(ServiceRebase, ConflictsListTenOfTwelveFilesAndTheRebaseWaits) {
  for (int i = 0; i < 12; ++i) task.write("f" + std::to_string(i) + ".txt", "task\n");
  commit_in(task, "task edits all");
  for (int i = 0; i < 12; ++i) source.write("f" + std::to_string(i) + ".txt", "main\n");
  commit_in(source, "main edits all");

  auto r = svc.rebase_branch(source.path(), wt, "main", old_base, "task");
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().kind, Kind::MergeConflicts) << r.error().to_string();
  EXPECT_EQ(r.error().conflicted_files.size(), 12u);
  EXPECT_NE(r.error().message.find(" Conflicted files (showing 10 of 12): f0.txt, f1.txt, f10.txt, f11.txt, f2.txt"),
            std::string::npos)
      << r.error().message;
  EXPECT_EQ(r.error().message.rfind("Rebase encountered merge conflicts while rebasing '", 0), 0u);
  EXPECT_TRUE(r.error().message.ends_with(". Resolve conflicts and then continue or abort."));
  EXPECT_EQ(svc.detect_conflict_op(wt), ConflictOp::rebase);

  // A second rebase: conflicted entries alone are not "dirty", so the in-progress check answers.
  auto again = svc.rebase_branch(source.path(), wt, "main", old_base, "task");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::RebaseInProgress);

  ASSERT_TRUE(svc.abort_conflicts(wt));
  EXPECT_EQ(svc.detect_conflict_op(wt), std::nullopt);
  EXPECT_EQ(task.read("f0.txt"), "task\n");
}

TEST_F(ServiceRebase, ContinueAfterResolving) {
  task.write("f0.txt", "task\n");
  commit_in(task, "task");
  source.write("f0.txt", "main\n");
  commit_in(source, "main");
  ASSERT_FALSE(svc.rebase_branch(source.path(), wt, "main", old_base, "task"));
  task.write("f0.txt", "both\n");
  task.git({"add", "f0.txt"});
  ASSERT_TRUE(svc.continue_rebase(wt));
  EXPECT_EQ(task.rev_parse("HEAD~1"), source.rev_parse("main"));
  EXPECT_EQ(svc.continue_rebase(wt).error().to_string(),
            "Invalid repository: git rebase --continue failed: git command failed: No rebase in progress");
}

TEST_F(ServiceRebase, DirtyWorktreeIsRefusedBeforeAnything) {
  task.write("f0.txt", "uncommitted\n");
  auto r = svc.rebase_branch(source.path(), wt, "main", old_base, "task");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "task has uncommitted changes: f0.txt");
  EXPECT_EQ(svc.rebase_branch(source.path(), wt, "nope", old_base, "task").error().kind, Kind::WorktreeDirty);
}

TEST_F(ServiceRebase, RemoteTrackingBaseIsFetchedFirst) {
  source.add_origin(tmp / "origin.git");
  test::GitRepo other(tmp / "other");
  other.git({"pull", "-q", (tmp / "origin.git").string(), "main"});
  other.write("up.txt", "upstream\n");
  std::string upstream_tip = other.commit_all("upstream moves");
  other.git({"push", "-q", (tmp / "origin.git").string(), "main"});
  task.write("t.txt", "t\n");
  commit_in(task, "task");

  auto id = svc.rebase_branch(source.path(), wt, "origin/main", old_base, "task");
  ASSERT_TRUE(id) << id.error().to_string();
  EXPECT_EQ(source.rev_parse("origin/main"), upstream_tip);
  EXPECT_EQ(task.rev_parse("HEAD~1"), upstream_tip);
}

TEST_F(ServiceRebase, AbortConflictsQuitsARebaseStoppedWithoutConflicts) {
  task.write("t.txt", "t\n");
  commit_in(task, "task");
  // An interactive rebase stopped at an "edit" line: in progress, nothing conflicted.
  test::run_git(wt, {"rebase", "-i", old_base}, {{"GIT_SEQUENCE_EDITOR", "sed -i s/^pick/edit/"}});
  ASSERT_TRUE(svc.is_rebase_in_progress(wt).value());
  std::string stopped_at = task.head();
  ASSERT_TRUE(svc.abort_conflicts(wt));
  EXPECT_FALSE(svc.is_rebase_in_progress(wt).value());
  EXPECT_EQ(task.head(), stopped_at);
  ASSERT_TRUE(svc.abort_conflicts(wt));  // nothing in progress
}

class ServicePush : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("a.txt", "a\n");
    repo.commit_all("init");
    repo.add_origin(tmp / "origin.git");
    repo.git({"checkout", "-q", "-b", "task"});
    repo.write("t.txt", "t\n");
    repo.commit_all("task");
  }
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  GitService svc;
};

TEST_F(ServicePush, PushRecordsTrackingBranchAndUpstream) {
  repo.write("untracked.txt", "u\n");
  auto r = svc.push_to_remote(repo.path(), "task", false);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(test::run_git(tmp / "origin.git", {"rev-parse", "task"}), repo.head() + "\n");
  EXPECT_EQ(repo.rev_parse("origin/task"), repo.head());
  EXPECT_EQ(repo.git({"config", "branch.task.remote"}), "origin\n");
  EXPECT_EQ(svc.get_remote_branch_status(repo.path(), "task", std::nullopt).value(), (BranchStatus{0, 0}));
}

TEST_F(ServicePush, DirtyWorktreeAndRejectedPushes) {
  repo.write("a.txt", "edited\n");
  EXPECT_EQ(svc.push_to_remote(repo.path(), "task", false).error().kind, Kind::WorktreeDirty);
  repo.git({"checkout", "--", "a.txt"});

  ASSERT_TRUE(svc.push_to_remote(repo.path(), "task", false));
  repo.git({"commit", "-q", "--amend", "-m", "rewritten"});
  auto rejected = svc.push_to_remote(repo.path(), "task", false);
  ASSERT_FALSE(rejected);
  ASSERT_EQ(rejected.error().kind, Kind::GitCLI);
  EXPECT_EQ(rejected.error().cli->kind, GitCliError::Kind::PushRejected);
  EXPECT_TRUE(svc.push_to_remote(repo.path(), "task", true));
}

TEST_F(ServicePush, CredentialsInTheRemoteUrlNeverShowInErrors) {
  repo.git({"remote", "set-url", "origin", "https://user:s3cret@127.0.0.1:9/o/r.git"});
  auto r = svc.push_to_remote(repo.path(), "task", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string().find("s3cret"), std::string::npos) << r.error().to_string();
}

}  // namespace
}  // namespace zq::git
