/*
 * Runs create and ensure_container_exists of LocalContainerService against real git repositories
 * and database rows, then checks what they leave on disk and in the workspace row. A test adds
 * projects, tasks, repositories and workspaces through the fixture and works out the expected
 * directory. It then calls create or ensure and compares links, branches, file contents and
 * container_ref. A Workspace value is a snapshot of its row, so tests pass reload(ws.id) when
 * ensure has to see a container_ref stored after the first read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/models/workspace.h"
#include "local_deployment/workspace_fixture.h"
#include "utils/fs/fd_io.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;
using test_support::RepoRow;
using Kind = services::container::ContainerError::Kind;

// Gives the bare name of the checked-out branch. Git ends its output with a newline, which has to
// go before comparing with "zq/ws"; a detached HEAD would come back as "HEAD".
std::string worktree_branch(const fs::path& worktree) {
  auto out = test::run_git(worktree, {"rev-parse", "--abbrev-ref", "HEAD"});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// symlink_status looks at the entry itself. fs::status would follow the link and describe its
// target, so a link could not be told from a directory.
bool is_link_entry(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }

// A file that cannot be read yields "<missing>", so a comparison fails with a readable message
// instead of dereferencing an empty result.
std::string dir_file_text(const fs::path& file) {
  auto text = utils::read_file(file);
  return text ? *text : "<missing>";
}

// Identity and change time of a file: equal only when it was not rewritten.
std::pair<ino_t, std::int64_t> file_stamp(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return {0, 0};
  // The inode catches a file replaced by another one, the change time catches a write in place.
  // Seconds are scaled to nanoseconds: 2 s and 5 ns give 2000000005.
  return {st.st_ino, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

TEST(WorkspaceDirName, ShortIdThenTitleSlug) {
  const auto id = *utils::Uuid::parse("3f2a9c1e-0000-4000-8000-000000000000");
  struct Case {
    const char* title;
    const char* name;
  };
  // The slug is cut at 16 characters: "implement-the-ne" is exactly 16, while "abcdefghijklmno-"
  // is 16 with its hyphen and 15 without. A title that leaves no slug still keeps the hyphen after
  // the id, giving "3f2a-".
  const Case cases[] = {
      {"Fix: Login page!", "3f2a-fix-login-page"},
      {"Implement the new settings dialog", "3f2a-implement-the-ne"},
      {"abcdefghijklmno pq", "3f2a-abcdefghijklmno"},  // the cut ends on a hyphen, which goes
      {"修复登录页面", "3f2a-"},
      {"?!...", "3f2a-"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalContainerService::dir_name_from_workspace(id, c.title), c.name);
}

class WorkspaceDirsTest : public test_support::WorkspaceFixture {};

TEST_F(WorkspaceDirsTest, CreatePlacesWorktreesFilesAndInformationThenASecondUseChangesNothing) {
  // The copy list names a file and a directory, separated by a comma and a space, so splitting,
  // trimming and copying a directory's contents are all exercised.
  const auto backend = repo("backend", "Backend", ".env, config");
  const auto web = repo("web", "Web");
  // Both files are written after the repository's only commit. A checkout cannot contain them, so
  // finding them in the worktree proves that they were copied.
  test::GitRepo::at(source("backend")).write(".env", "SECRET=1\n");
  test::GitRepo::at(source("backend")).write("config/dev.json", "{}");
  const auto ws = workspace(task(project(), "Fix: Login page!"), {{backend, "main"}, {web, "main"}});
  // Called before create because expected_dir also registers the directory for removal, which then
  // happens even if an assertion ends the test early.
  const auto dir = expected_dir(ws, "Fix: Login page!");

  auto created = create(ws);
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(*created, dir.string());
  // `ws` was read before the creation, so the stored reference shows only in a fresh read.
  EXPECT_EQ(reload(ws.id).container_ref, dir.string());
  for (const char* name : {"backend", "web"}) EXPECT_EQ(worktree_branch(dir / name), "zq/ws") << name;
  EXPECT_EQ(dir_file_text(dir / "backend/.env"), "SECRET=1\n");
  EXPECT_EQ(dir_file_text(dir / "backend/config/dev.json"), "{}");
  EXPECT_EQ(dir_file_text(dir / "CLAUDE.md"), "@.zelqo-repos.md\n");
  EXPECT_NE(dir_file_text(dir / ".zelqo-repos.md").find("| Backend | active | main | Yes |"), std::string::npos);

  // The next use: a deleted project file comes back, an edited one stays, nothing else is written.
  fs::remove(dir / "backend/config/dev.json");
  test::GitRepo::at(dir / "backend").write(".env", "MINE=1\n");
  std::vector<std::pair<ino_t, std::int64_t>> before;
  // Stamped after the test's own edit of backend/.env, so that edit does not count as a change
  // made by ensure.
  for (const char* f : {".zelqo-repos.md", "CLAUDE.md", "AGENTS.md", "backend/.env"}) before.push_back(file_stamp(dir / f));
  auto again = ensure(reload(ws.id));
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, dir.string());
  EXPECT_EQ(dir_file_text(dir / "backend/config/dev.json"), "{}");
  EXPECT_EQ(dir_file_text(dir / "backend/.env"), "MINE=1\n");
  std::vector<std::pair<ino_t, std::int64_t>> after;
  for (const char* f : {".zelqo-repos.md", "CLAUDE.md", "AGENTS.md", "backend/.env"}) after.push_back(file_stamp(dir / f));
  // Equal stamps show more than equal contents: rewriting a file with the same text would also
  // fail here.
  EXPECT_EQ(before, after);
}

// Repository "a" is active, yet it becomes a link as well: one reference row decides for the whole
// workspace.
TEST_F(WorkspaceDirsTest, OneReferenceRowMakesEveryEntryALinkAndNoBranch) {
  const auto a = repo("a", "A");
  const auto b = repo("b", "B");
  const auto ws = workspace(task(project(), "lazy"), {{a, "main", "active"}, {b, "main", "reference"}});
  const auto dir = expected_dir(ws, "lazy");
  auto created = create(ws);
  ASSERT_TRUE(created) << created.error().to_string();
  for (const char* name : {"a", "b"}) {
    EXPECT_TRUE(is_link_entry(dir / name)) << name;
    // `git branch --list` prints nothing when no branch matches, so empty output means the source
    // repository was left without the workspace branch.
    EXPECT_EQ(test::run_git(source(name), {"branch", "--list", "zq/ws"}), "") << name;
  }
  EXPECT_NE(dir_file_text(dir / ".zelqo-repos.md").find("## CRITICAL"), std::string::npos);
}

TEST_F(WorkspaceDirsTest, GeneralProjectsWithoutRepositoriesGetAPlainDirectory) {
  // Neither level exists yet, so the creation has to make the parent too.
  const fs::path own = tmp_ / "own" / "dir";
  struct Case {
    std::string default_dir;
    bool computed;
  };
  // A configured default directory is used exactly as given; an empty one falls back to the
  // computed name under the worktree base.
  for (const auto& c : {Case{own.string(), false}, Case{"", true}}) {
    const auto ws = workspace(task(project("general", c.default_dir), "notes"), {});
    const fs::path dir = c.computed ? expected_dir(ws, "notes") : own;
    auto created = create(ws);
    ASSERT_TRUE(created) << created.error().to_string();
    EXPECT_EQ(*created, dir.string());
    EXPECT_EQ(reload(ws.id).container_ref, dir.string());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir)) << "no information file in a general workspace";
  }

  // Its container_ref pointing at a directory gone: made again.
  const auto ws = workspace(task(project("general"), "gone"), {});
  const auto dir = expected_dir(ws, "gone");
  ASSERT_TRUE(create(ws));
  // Only the directory goes; the row still holds its path, so ensure has to check the disk and not
  // just the reference.
  fs::remove_all(dir);
  auto restored = ensure(reload(ws.id));
  ASSERT_TRUE(restored) << restored.error().to_string();
  EXPECT_EQ(*restored, dir.string());
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(WorkspaceDirsTest, FailuresReturnTheirErrorAndStoreNoReference) {
  const auto ok = repo("ok", "A ok");  // made first, then rolled back
  const auto bad = repo("bad", "Z bad");

  const auto coding = workspace(task(project(), "nothing"), {});
  const auto dir = expected_dir(coding, "nothing");
  // Both calls run, in this order, before the loop body starts. Creation and restoration must
  // refuse a coding workspace without repositories with the same error.
  for (const auto& result : {create(coding), ensure(coding)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Kind::Other);
    EXPECT_EQ(result.error().to_string(), "Workspace has no repositories configured");
  }
  EXPECT_FALSE(fs::exists(dir));

  const auto failing = workspace(task(project(), "broken"), {{ok, "main"}, {bad, "no-such-branch"}});
  const auto broken_dir = expected_dir(failing, "broken");
  auto created = create(failing);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind(), Kind::WorkspaceManager);
  EXPECT_TRUE(created.error().to_string().starts_with("Partial workspace creation failed: ")) << created.error().to_string();
  // The reference may be stored only once every entry is in place, otherwise the row would point
  // at a directory that was rolled back.
  EXPECT_FALSE(reload(failing.id).container_ref);
  EXPECT_FALSE(fs::exists(broken_dir / "ok")) << "the manager rolled its work back";

  // Only the copy in memory gets the unknown task id; the row in the database keeps its real task.
  // The task lookup therefore finds nothing and the error is of the Database kind.
  db::models::Workspace orphan = failing;
  orphan.task_id = utils::Uuid::new_v4();
  auto missing = create(orphan);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Kind::Database);
  EXPECT_EQ(missing.error().to_string(), "no rows returned by a query that expected to return at least one row");
}

TEST_F(WorkspaceDirsTest, RestorationRebuildsWhateverHappenedToTheDirectory) {
  const auto code = repo("code", "Code", ".env");
  const auto plain = repo("plain", "Plain", "", true);  // no git content: linked
  test::GitRepo::at(source("code")).write(".env", "X=1\n");
  const std::vector<RepoRow> rows{{code, "main"}, {plain, "main"}};
  // Holds for workspaces on the default branch "zq/ws" only. An ASSERT that fails in here leaves
  // the lambda, not the test.
  const auto check = [&](const db::models::Workspace& ws, const fs::path& dir) {
    auto restored = ensure(ws);
    ASSERT_TRUE(restored) << restored.error().to_string();
    EXPECT_EQ(*restored, dir.string());
    EXPECT_EQ(reload(ws.id).container_ref, dir.string());
    EXPECT_EQ(worktree_branch(dir / "code"), "zq/ws");
    EXPECT_TRUE(is_link_entry(dir / "plain"));
    EXPECT_EQ(dir_file_text(dir / "code/.env"), "X=1\n");
    EXPECT_TRUE(fs::exists(dir / ".zelqo-repos.md"));
    EXPECT_TRUE(fs::exists(dir / "AGENTS.md"));
  };

  // Deleted by hand, container_ref kept.
  auto ws = workspace(task(project(), "deleted"), rows);
  auto dir = expected_dir(ws, "deleted");
  ASSERT_TRUE(create(ws));
  // Deleting the directory without git leaves the worktree's record and the branch "zq/ws" in the
  // source repository. The restoration has to succeed in spite of both.
  fs::remove_all(dir);
  check(reload(ws.id), dir);

  // Removed by the clean-up, which also cleared container_ref.
  fs::remove_all(dir);
  ASSERT_TRUE(db::models::Workspace::clear_container_ref(container_->db().pool(), ws.id));
  check(reload(ws.id), dir);

  // Half made: a creation that stopped after the first entry, no container_ref.
  ws = workspace(task(project(), "half"), rows, "zq/half");
  dir = expected_dir(ws, "half");
  // The worktree is added by hand on a branch of its own, since "zq/ws" is still checked out in
  // the first workspace and git refuses one branch in two worktrees. The link for "plain" and the
  // copied .env are what remains to be made.
  test::run_git(source("code"), {"worktree", "add", "-q", "-b", "zq/half", (dir / "code").string()});
  auto half = ensure(ws);
  ASSERT_TRUE(half) << half.error().to_string();
  EXPECT_EQ(*half, dir.string());
  EXPECT_TRUE(is_link_entry(dir / "plain"));
  EXPECT_EQ(dir_file_text(dir / "code/.env"), "X=1\n");
}

TEST_F(WorkspaceDirsTest, RestorationMigratesTheLegacyLayoutAndTouchesEveryTime) {
  const auto code = repo("solo", "Solo", ".env");
  test::GitRepo::at(source("solo")).write(".env", "L=1\n");
  const auto ws = workspace(task(project(), "legacy"), {{code, "main"}}, "zq/legacy");
  const auto dir = expected_dir(ws, "legacy");
  fs::create_directories(dir.parent_path());
  // In the legacy layout the workspace directory is itself the worktree of its one repository.
  // After the migration the worktree lies one level deeper, at dir/"solo", still on its branch.
  test::run_git(source("solo"), {"worktree", "add", "-q", "-b", "zq/legacy", dir.string()});
  ASSERT_TRUE(db::models::Workspace::update_container_ref(container_->db().pool(), ws.id, dir.string()));

  // The touch stamps to the millisecond and the stamp before it may be finer
  // and from the same millisecond: start each round from a stamp long past.
  const auto stamp_long_ago = [&] {
    ASSERT_TRUE(db::execute(container_->db().pool(),
                            "UPDATE workspaces SET updated_at = '2000-01-01 00:00:00.000' WHERE id = ?", ws.id));
  };
  stamp_long_ago();
  // Read after the reset, so it holds the stamp of the year 2000 that both rounds compare with.
  const auto before = reload(ws.id).updated_at;
  auto migrated = ensure(reload(ws.id));
  ASSERT_TRUE(migrated) << migrated.error().to_string();
  EXPECT_EQ(worktree_branch(dir / "solo"), "zq/legacy");
  EXPECT_EQ(dir_file_text(dir / "solo/.env"), "L=1\n");
  EXPECT_TRUE(fs::exists(dir / ".zelqo-repos.md"));
  EXPECT_GT(reload(ws.id).updated_at, before);
  stamp_long_ago();
  // Nothing is left to migrate in this round, yet updated_at must still move forward.
  ASSERT_TRUE(ensure(reload(ws.id)));
  EXPECT_GT(reload(ws.id).updated_at, before);
}

}  // namespace
}  // namespace zq::local_deployment
