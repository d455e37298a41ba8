// Removing worktrees: singly with or without the owning repository, in
// batches, as suspected leftovers, and git's metadata entry alone.
#include <gtest/gtest.h>

#include <fstream>

#include "services/attempts/worktree_manager/worktree_fixture.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "tests/support/log_capture.h"

namespace zq::services::worktree_manager {
namespace {

namespace fs = std::filesystem;
using Kind = WorktreeError::Kind;

class WorktreeRemoval : public WorktreeFixture {
 protected:
  // Registers a worktree with git directly, not through the manager, so the removal tests do not
  // depend on its creation code.
  fs::path add(const fs::path& path, const std::string& branch) {
    // With -f a branch left by an earlier round is set back to main. Git refuses this while the
    // branch is checked out in a worktree, so a repeated name also needs the earlier registration
    // to be gone.
    repo.git({"branch", "-f", branch, "main"});
    repo.git({"worktree", "add", "-q", path.string(), branch});
    return path;
  }
  WorktreeResult<void> cleanup(const fs::path& path, std::optional<fs::path> repo_path) {
    return run(WorktreeManager::cleanup_worktree({path, std::move(repo_path)}));
  }
};

TEST_F(WorktreeRemoval, AnIntactWorktreeGoesCompletelyWithOrWithoutItsRepository) {
  for (const bool repo_known : {true, false}) {
    SCOPED_TRACE(repo_known ? "repository given" : "repository discovered");
    const fs::path wt = add(managed / "ws/repo", "a");
    // Git's unforced removal refuses a worktree with untracked files, so this file makes sure that
    // the manager's removal copes with them.
    std::ofstream(wt / "untracked.txt") << "x";
    ASSERT_TRUE(cleanup(wt, repo_known ? std::optional(repo.path()) : std::nullopt));
    EXPECT_FALSE(fs::exists(wt));
    EXPECT_FALSE(registered(wt));
    // Git names the entry after the last component of the worktree path, here "repo".
    EXPECT_FALSE(fs::exists(repo.path() / ".git/worktrees/repo"));
  }
}

// The repository is discovered from the worktree itself. With the directory gone there is nothing
// to discover it from, so the first call succeeds but leaves the registration, and only the
// second, which is told the repository, can drop it.
TEST_F(WorktreeRemoval, ADeletedDirectoryIsUnregisteredOnlyWhenTheRepositoryIsKnown) {
  const fs::path wt = add(managed / "ws/repo", "a");
  fs::remove_all(wt);
  test::LogCapture logs;
  ASSERT_TRUE(cleanup(wt, std::nullopt));
  EXPECT_EQ(logs.count("Cannot determine git repo path for worktree " + wt.string() + ", performing simple cleanup"), 1);
  EXPECT_TRUE(registered(wt)) << "left for a later prune";
  ASSERT_TRUE(cleanup(wt, repo.path()));
  EXPECT_FALSE(registered(wt));
}

// The repository path does not exist, so no git step can work; the directory is inside the managed
// root, so the simple removal may still delete it.
TEST_F(WorktreeRemoval, AnUnopenableRepositoryFallsBackToRemovingTheDirectory) {
  const fs::path dir = managed / "ws/plain";
  fs::create_directories(dir / "sub");
  test::LogCapture logs;
  ASSERT_TRUE(cleanup(dir, tmp / "no-repo"));
  EXPECT_EQ(logs.count("Falling back to simple cleanup for worktree at " + dir.string()), 1);
  EXPECT_EQ(logs.count("Removed worktree directory: " + dir.string()), 1);
  EXPECT_FALSE(fs::exists(dir));
}

// The guard must hold on three routes: the repository given, discovered, or not openable. The same
// worktree serves the first two, which works only because the first refusal leaves it in place.
TEST_F(WorktreeRemoval, NothingOutsideTheManagedDirectoriesIsDeleted) {
  const fs::path users = add(outside / "mine", "a");
  // The edit exists nowhere in git, so finding it again at the end shows that the directory was
  // not deleted and checked out anew.
  std::ofstream(users / "README.md") << "uncommitted edit";
  const fs::path plain = outside / "plain";
  fs::create_directories(plain);
  const std::pair<fs::path, std::optional<fs::path>> cases[] = {
      {users, repo.path()},      // registered: git's forced removal would delete it
      {users, std::nullopt},     // the same, repository discovered
      {plain, tmp / "no-repo"},  // the simple removal
  };
  for (const auto& [path, repo_path] : cases) {
    SCOPED_TRACE(path.string());
    auto r = cleanup(path, repo_path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::InvalidPath);
    EXPECT_TRUE(r.error().to_string().starts_with("Invalid path: Safety guard: refusing to remove '" + path.string()));
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_TRUE(registered(users));
  EXPECT_EQ(test::GitRepo::at(users).read("README.md"), "uncommitted edit");
}

// The middle item fails twice over: its repository cannot be opened, and its directory lies
// outside the managed root. The third has no repository given, so it also shows that discovery
// still works after the failure.
TEST_F(WorktreeRemoval, ABatchGoesOnAfterAFailure) {
  const fs::path first = add(managed / "ws/one", "a");
  const fs::path third = add(managed / "ws/three", "c");
  fs::create_directories(outside / "two");
  test::LogCapture logs;
  run(WorktreeManager::batch_cleanup_worktrees(
      {{first, repo.path()}, {outside / "two", tmp / "no-repo"}, {third, std::nullopt}}));
  EXPECT_EQ(logs.count("Failed to cleanup worktree: Invalid path: Safety guard"), 1);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(outside / "two"));
  EXPECT_FALSE(fs::exists(third));
  EXPECT_FALSE(registered(third));
}

// A linked worktree has a ".git" file that points to its metadata, while a repository of its own
// has a ".git" directory and must be kept.
TEST_F(WorktreeRemoval, OnlyADirectoryWithAGitFileIsASuspectedWorktree) {
  const fs::path wt = add(managed / "ws/repo", "a");
  const fs::path clone = managed / "ws/clone";
  test::GitRepo own(clone);
  // Comparing the result with false also fails if the call returned an error, which a plain truth
  // test would not tell apart from a refusal.
  EXPECT_EQ(run(WorktreeManager::cleanup_suspected_worktree(clone)), false);
  EXPECT_TRUE(fs::exists(clone / ".git"));
  EXPECT_EQ(run(WorktreeManager::cleanup_suspected_worktree(managed / "ws/missing")), false);
  EXPECT_EQ(run(WorktreeManager::cleanup_suspected_worktree(wt)), true);
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_FALSE(registered(wt));
}

TEST_F(WorktreeRemoval, MetadataEntryAloneIsRemoved) {
  const fs::path wt = add(managed / "ws/repo", "a");
  ASSERT_TRUE(WorktreeManager::force_cleanup_worktree_metadata(repo.path(), wt));
  EXPECT_FALSE(fs::exists(repo.path() / ".git/worktrees/repo"));
  // The checkout's files stay; only git's record of the worktree is deleted.
  EXPECT_TRUE(fs::exists(wt / "README.md"));
  EXPECT_TRUE(WorktreeManager::force_cleanup_worktree_metadata(repo.path(), wt)) << "nothing left to do";
}

// Empty quotes give an empty path, which differs from no path at all; a missing closing quote
// gives nothing.
TEST(ExtractStaleWorktreePath, TakesTheQuotedPathAfterGitsPhrase) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"fatal: 'b' is already used by worktree at '/tmp/x'", "/tmp/x"},
      {"fatal: 'b' is already checked out at '/tmp/y'\n", "/tmp/y"},
      {"already used by worktree at ''", ""},
      {"fatal: 'b' is already used by worktree at '/tmp/x", std::nullopt},
      {"fatal: invalid reference: b", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(WorktreeManager::extract_stale_worktree_path(text), want) << text;
}

}  // namespace
}  // namespace zq::services::worktree_manager
