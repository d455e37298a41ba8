// Removing workspace directories on real repositories: a known workspace of
// worktrees and links, one outside the managed directories, and the orphan
// scan under a base directory with a real database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/query.h"
#include "services/attempts/workspace_manager/workspace_manager.h"
#include "services/attempts/worktree_manager/worktree_fixture.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "tests/support/log_capture.h"

namespace zq::services::workspace_manager {
namespace {

namespace fs = std::filesystem;
using db::models::Repo;

// Lives in memory alone: the workspace calls below take the repositories as arguments, so no row
// is needed for them.
Repo removal_repo(const fs::path& path, std::string name) {
  Repo r;
  r.id = utils::Uuid::new_v4();
  r.path = path.string();
  r.name = std::move(name);
  return r;
}

// Adds to the base fixture a second git repository, a folder that is not in git and so gets linked
// instead of checked out, and database helpers. The members below are initialised before the
// constructor body runs, which is why it can already write to second.
class WorkspaceRemoval : public worktree_manager::WorktreeFixture {
 protected:
  WorkspaceRemoval() {
    second.write("lib.c", "int x;\n");
    // The commit is needed because make_orphan adds a worktree on a new branch, and that branch
    // has to start somewhere.
    second.commit_all("second");
    fs::create_directories(plain / "docs");
    std::ofstream(plain / "notes.txt") << "not in git";
  }

  // A database with every migration, or (migrated false) one whose queries fail.
  db::Pool open_pool(bool migrated = true) {
    // Two directories, so a migrated and an unmigrated database never share a file. Without
    // migrations the tables are missing, which is what makes the queries fail.
    const fs::path dir = tmp / (migrated ? "db" : "broken-db");
    fs::create_directories(dir);
    auto pool = db::Pool::open(db::DBService::base_connect_options(dir));
    if (!pool) throw std::runtime_error(pool.error().message());
    if (migrated && !db::run_migrations(*pool)) throw std::runtime_error("migrations failed");
    return std::move(*pool);
  }
  // A workspace row whose directory is `dir`.
  void name_dir(const db::Pool& pool, const fs::path& dir) {
    // The rows go in from the top down, as a task refers to its project and a workspace to its
    // task. Fresh ids let a test name several directories.
    const auto project = utils::Uuid::new_v4(), task = utils::Uuid::new_v4();
    ASSERT_TRUE(db::execute(pool, "INSERT INTO projects (id, name) VALUES (?, 'p')", project));
    ASSERT_TRUE(db::execute(pool, "INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 't')", task, project));
    // The directory is stored as plain path text, which equals what the orphan check looks up as
    // long as the path is valid UTF-8.
    ASSERT_TRUE(db::execute(pool, "INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, 'b')",
                            utils::Uuid::new_v4(), task, dir.string()));
  }
  // `dir` holding worktrees of both repositories and a plain folder.
  void make_orphan(const fs::path& dir) {
    fs::create_directories(dir / "folder");
    // git refuses to create a branch that exists, so the branch takes the directory's name: "one"
    // gives "o-one" and "two" gives "o-two", and both orphans can come from the same repositories.
    repo.git({"worktree", "add", "-q", "-b", "o-" + dir.filename().string(), (dir / "repo").string()});
    second.git({"worktree", "add", "-q", "-b", "o-" + dir.filename().string(), (dir / "second").string()});
  }

  test::GitRepo second{tmp / "second"};
  const fs::path plain = tmp / "plain";
  // Leaves the variable without a value, so that a setting in the environment running the tests
  // cannot turn off the clean-up they check.
  test::ScopedEnv cleanup_on{"DISABLE_WORKTREE_CLEANUP", nullptr};
};

TEST_F(WorkspaceRemoval, WorktreesAndLinksGoAndLinkedSourcesStay) {
  const fs::path ws = managed / "ws";
  auto created = run(WorkspaceManager::create_workspace(
      ws, {{removal_repo(repo.path(), "repo"), "main"}, {removal_repo(plain, "plain"), "main"}}, "ws-branch"));
  ASSERT_TRUE(created) << created.error().to_string();
  // Confirms the mix the test depends on: the plain folder became a link and the repository a
  // registered worktree, so both branches of the clean-up loop are taken.
  ASSERT_TRUE(fs::is_symlink(ws / "plain"));
  ASSERT_TRUE(registered(ws / "repo"));

  test::LogCapture logs;
  // "gone" has no entry at all: its clean-up finds nothing to do.
  auto cleaned = run(WorkspaceManager::cleanup_workspace(
      ws, {removal_repo(repo.path(), "repo"), removal_repo(plain, "plain"), removal_repo(second.path(), "gone")}));
  EXPECT_TRUE(cleaned);
  EXPECT_FALSE(fs::exists(ws));
  // Asks git as well as the disk: deleting the directory alone would leave the worktree registered
  // in the repository.
  EXPECT_FALSE(registered(ws / "repo"));
  // A file and a subdirectory are checked, since a deletion that followed the link would have
  // emptied the source.
  EXPECT_TRUE(fs::exists(plain / "notes.txt"));
  EXPECT_TRUE(fs::exists(plain / "docs"));
  EXPECT_EQ(logs.count("Cleaning up workspace at " + ws.string()), 1);

  // Links only: no worktree step, the sources untouched.
  const fs::path links = managed / "links";
  // The lazy variant links the git repository too, so the batch of worktrees stays empty and its
  // step is left out. The README read below shows that the repository behind the link kept its
  // content.
  created = run(WorkspaceManager::create_workspace_lazy(
      links, {{removal_repo(repo.path(), "repo"), "main"}, {removal_repo(plain, "plain"), "main"}}));
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_TRUE(run(WorkspaceManager::cleanup_workspace(
      links, {removal_repo(repo.path(), "repo"), removal_repo(plain, "plain")})));
  EXPECT_FALSE(fs::exists(links));
  EXPECT_EQ(repo.read("README.md"), "read me\n");
  EXPECT_TRUE(fs::exists(plain / "notes.txt"));
}

TEST_F(WorkspaceRemoval, ADirectoryOutsideTheManagedOnesIsKept) {
  const fs::path ws = outside / "ws";
  // "stuff" is a real directory and not a link, so it goes into the worktree batch; it has to
  // survive that step as well as the refused deletion of its parent.
  fs::create_directories(ws / "stuff");
  test::LogCapture logs;
  // Refusal counts as success here, so the log line is the sign that the guard stepped in. The
  // orphan variant below returns an error for the same directory.
  EXPECT_TRUE(run(WorkspaceManager::cleanup_workspace(ws, {removal_repo(plain, "stuff")})));
  EXPECT_TRUE(fs::exists(ws / "stuff"));
  ASSERT_EQ(logs.count("Safety guard: refusing to remove '" + ws.string() + "'"), 1) << logs.text();

  // Nor is one removed as an orphan.
  auto orphan = run(WorkspaceManager::cleanup_workspace_without_repos(ws));
  ASSERT_FALSE(orphan);
  // Checks the kind as well as the text, because the kind is what lets a caller tell a refusal
  // from a failed deletion.
  EXPECT_EQ(orphan.error().kind, WorkspaceError::Kind::InvalidPath);
  EXPECT_TRUE(orphan.error().to_string().starts_with("Path safety guard: "));
  EXPECT_TRUE(fs::exists(ws / "stuff"));
}

TEST_F(WorkspaceRemoval, OrphansGoAndNamedDirectoriesAndFilesStay) {
  auto pool = open_pool();
  // Three entries for one scan: an orphan with worktrees and a plain folder, a directory with a
  // workspace row, and a file. Only the first may go.
  make_orphan(managed / "orphan");
  fs::create_directories(managed / "named/work");
  name_dir(pool, managed / "named");
  std::ofstream(managed / "file.txt") << "a file";

  test::LogCapture logs;
  run(WorkspaceManager::cleanup_orphans_in_directory(pool, managed));
  EXPECT_FALSE(fs::exists(managed / "orphan"));
  // Checks the first repository; the next line reads the second one's own list, as its worktree
  // lay in the same orphan.
  EXPECT_FALSE(registered(managed / "orphan/repo"));
  EXPECT_EQ(second.git({"worktree", "list", "--porcelain"}).find("orphan"), std::string::npos);
  EXPECT_TRUE(fs::exists(managed / "named/work"));
  EXPECT_TRUE(fs::exists(managed / "file.txt"));
  EXPECT_EQ(logs.count("Found orphaned workspace: " + (managed / "orphan").string()), 1);
  EXPECT_EQ(logs.count("Successfully removed orphaned workspace: " + (managed / "orphan").string()), 1);
  // Counting the message without a path shows that neither the named directory nor the file was
  // taken for an orphan, even for a moment.
  EXPECT_EQ(logs.count("Found orphaned workspace"), 1);

  // A base directory that does not exist is an ordinary case: it leaves a debug line and no error.
  // The capture started above is still running, so the count covers this call.
  run(WorkspaceManager::cleanup_orphans_in_directory(pool, managed / "missing"));
  EXPECT_EQ(logs.count("Workspace base directory " + (managed / "missing").string() +
                       " does not exist, skipping orphan cleanup"),
            1);
}

TEST_F(WorkspaceRemoval, AFailingQueryKeepsTheDirectory) {
  // The directory has no row anywhere, so with a working database it would be removed. It stays
  // because an error is not read as "no workspace names it".
  auto broken = open_pool(false);
  make_orphan(managed / "orphan");
  run(WorkspaceManager::cleanup_orphans_in_directory(broken, managed));
  // The file shows that the worktree's content was left alone, and the registration that git was
  // not touched either.
  EXPECT_TRUE(fs::exists(managed / "orphan/repo/README.md"));
  EXPECT_TRUE(registered(managed / "orphan/repo"));
}

TEST_F(WorkspaceRemoval, TheSwitchSetToTheEmptyTextKeepsOrphans) {
  // The default base directory is derived from TMPDIR, so this points the scan at base, inside the
  // test's own folder, and away from real workspaces. It has to stay in force for both runs below.
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const fs::path base = tmp / ("zelqo-" + std::to_string(::geteuid())) / "worktrees";
  fs::create_directories(base / "orphan/folder");
  auto pool = open_pool();
  {
    // Ends with the block, after which the fixture's unset variable applies again.
    test::ScopedEnv off("DISABLE_WORKTREE_CLEANUP", "");
    test::LogCapture logs;
    run(WorkspaceManager::cleanup_orphan_workspaces(pool));
    EXPECT_EQ(logs.count("Orphan workspace cleanup is disabled via DISABLE_WORKTREE_CLEANUP environment variable"), 1);
    EXPECT_TRUE(fs::exists(base / "orphan"));
  }
  // Same database and same directory as before, so the switch is the one difference between the
  // orphan staying and going.
  run(WorkspaceManager::cleanup_orphan_workspaces(pool));
  EXPECT_FALSE(fs::exists(base / "orphan"));
}

// The configured base directory is process-wide and set once, so this runs
// in a child process. The child ends without tearing anything down, so every
// temporary directory it makes lies inside this test's own.
TEST_F(WorkspaceRemoval, OrphansUnderTheDefaultAndTheConfiguredDirectory) {
  // In this style the child starts the test program anew and runs this test from its beginning,
  // fixture included, up to the statement below. It therefore does not inherit a base directory
  // already set in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set before the child starts, so that the fixture the child builds for itself lands inside this
  // test's folder and is deleted along with it.
  test::ScopedEnv child_tmpdir("TMPDIR", tmp.path().c_str());
  // The child reports through its exit code, 0 when both orphans are gone from disk and from git,
  // as failed expectations in it would not reach the parent. The configured directory differs from
  // the default, so both scans run, and the second looks in its ".zelqo-workspaces" subfolder.
  EXPECT_EXIT(
      {
        test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
        const fs::path base = tmp / ("zelqo-" + std::to_string(::geteuid())) / "worktrees";
        const fs::path configured = tmp / "configured";
        worktree_manager::WorktreeManager::set_workspace_dir_override(configured);
        make_orphan(base / "one");
        make_orphan(configured / ".zelqo-workspaces/two");
        auto pool = open_pool();
        run(WorkspaceManager::cleanup_orphan_workspaces(pool));
        const bool ok = !fs::exists(base / "one") && !fs::exists(configured / ".zelqo-workspaces/two") &&
                        !registered(base / "one/repo") && !registered(configured / ".zelqo-workspaces/two/repo");
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zq::services::workspace_manager
