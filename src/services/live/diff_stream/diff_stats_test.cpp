/*
 * Runs compute_diff_stats against real git repositories and a migrated database. SetUp builds the
 * repositories and the workspace value but links none of them; each test that needs links creates
 * them itself. The cases cover the normal sum, references, a missing directory, a missing worktree
 * and a missing base.
 */
#include "services/live/diff_stream/diff_stats.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/models/repo.h"
#include "db/models/workspace_repo.h"
#include "services/files/filesystem_watcher/watch_filter.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::services::diff_stream {
namespace {

namespace fs = std::filesystem;
using db::models::WorkspaceRepo;

// A workspace on "zq/ws" over two repositories: "app" with a worktree that
// has one committed and one uncommitted change, and "lib" linked as a
// reference.
class DiffStatsTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    base_ = filesystem_watcher::canonicalize_or_keep(tmp_.path());
    test::GitRepo app(base_ / "app");
    app.write("a.txt", "one\ntwo\n");
    app.commit_all("base");
    // The worktree lies at ws/app, because the code under test joins container_ref with the
    // repository's name.
    app.git({"worktree", "add", "-q", "-b", "zq/ws", (base_ / "ws" / "app").string()});
    const test::GitRepo wt = test::GitRepo::at(base_ / "ws" / "app");
    wt.write("b.txt", "b1\nb2\nb3\n");
    wt.commit_all("b");
    // Replaces one of two lines, which a diff counts as one added and one removed.
    wt.write("a.txt", "one\nTWO\n");  // uncommitted
    test::GitRepo lib(base_ / "lib");
    lib.write("l.txt", "l\n");
    lib.commit_all("base");

    workspace_.id = add_workspace(add_task(add_project()));
    workspace_.branch = "zq/ws";
    workspace_.container_ref = (base_ / "ws").string();
    // The name given here must equal the worktree's directory name, or the worktree would be taken
    // for missing.
    app_ = *db::models::Repo::find_or_create(pool(), base_ / "app", "app");
    lib_ = *db::models::Repo::find_or_create(pool(), base_ / "lib", "lib");
  }

  std::optional<DiffStats> stats() {
    return utils::block_on(compute_diff_stats(pool(), git::GitService(), workspace_));
  }

  test::TempDir tmp_;
  fs::path base_;
  db::models::Workspace workspace_;
  db::models::Repo app_;
  db::models::Repo lib_;
};

TEST_F(DiffStatsTest, CountsTheWorktreesChangesAndLeavesReferencesOut) {
  ASSERT_TRUE(WorkspaceRepo::create_many(pool(), workspace_.id, {{app_.id, "main", {}}, {lib_.id, "main", "reference"}}));
  // b.txt adds 3 lines and a.txt adds 1 and removes 1: two files, 4 added, 1 removed. The
  // reference to lib adds nothing.
  EXPECT_EQ(stats(), (DiffStats{2, 4, 1}));
}

TEST_F(DiffStatsTest, AWorkspaceWithOnlyAReferenceCountsNothing) {
  ASSERT_TRUE(WorkspaceRepo::create_many(pool(), workspace_.id, {{lib_.id, "main", "reference"}}));
  // Zeros rather than nullopt: the repositories were read, there was just nothing to count.
  EXPECT_EQ(stats(), (DiffStats{0, 0, 0}));
}

TEST_F(DiffStatsTest, AWorkspaceWithoutADirectoryHasNoStats) {
  // No links are needed, as the missing directory ends the call before the database is read.
  workspace_.container_ref.reset();
  EXPECT_EQ(stats(), std::nullopt);
}

TEST_F(DiffStatsTest, AMissingWorktreeIsSummarisedFromItsBranch) {
  ASSERT_TRUE(WorkspaceRepo::create_many(pool(), workspace_.id, {{app_.id, "main", {}}}));
  // git refuses to remove a worktree with uncommitted changes unless forced. The branch stays, and
  // with it the commit of b.txt.
  test::GitRepo::at(base_ / "app").git({"worktree", "remove", "--force", (base_ / "ws" / "app").string()});
  test::LogCapture logs;
  // The edit of a.txt went with the worktree, which leaves the 3 lines of b.txt.
  EXPECT_EQ(stats(), (DiffStats{1, 3, 0})) << "the committed file only";
  EXPECT_EQ(logs.count("compute_diff_stats: worktree path missing, using branch-based diff"), 1);
}

TEST_F(DiffStatsTest, ARepositoryWithoutABaseIsSkippedWithAWarning) {
  // The target names a branch that does not exist, so no base commit can be found.
  ASSERT_TRUE(WorkspaceRepo::create_many(pool(), workspace_.id, {{app_.id, "missing", {}}}));
  test::LogCapture logs;
  // One failing repository does not turn the whole result into nullopt.
  EXPECT_EQ(stats(), (DiffStats{0, 0, 0}));
  EXPECT_EQ(logs.count("compute_diff_stats: get_base_commit failed: "), 1);
}

}  // namespace
}  // namespace zq::services::diff_stream
