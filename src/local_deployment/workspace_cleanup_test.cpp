// The expired-workspace clean-up and its loop on real worktrees and a real
// database whose times are set back: which workspaces go, which stay (work
// nobody committed, a run started meanwhile, a directory of the user's), and
// the switch that turns it off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "local_deployment/local_container_service.h"
#include "local_deployment/workspace_test_fixture.h"
#include "tests/support/container_host/ignored_entry_steps.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;
using db::models::Workspace;
using namespace std::chrono_literals;

// A clean-up has to agree with itself in three places: the directory on disk, the stored
// container_ref and git's worktree list of the source repository. The tests hold Workspace values
// read before a pass and compare them with the state after it through removed() and kept().
class WorkspaceCleanupTest : public WorkspaceTestFixture {
 protected:
  // The defaults describe a workspace that a pass removes: a done task, two idle hours, nothing
  // running. A test names only what makes its case differ, so {} means a plain expired workspace.
  struct Idle {
    std::string task_status = "done";
    int hours = 2;
    bool archived = false;
    std::string project_type = "coding";
    bool running = false;  // a process that has not finished
  };

  // Idle as asked: a process finished that long ago, the row untouched since.
  Workspace make_idle(const Workspace& ws, const Idle& idle) {
    // Two placeholders but one argument: add supplies the new row's id for the first and returns
    // it, which lets the process rows below point at this session.
    const auto session = add("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", ws.id);
    // SQLite's datetime takes the offset as text: 73 becomes "-73 hours", and 0 becomes "-0
    // hours", which is simply now.
    const std::string ago = "-" + std::to_string(idle.hours) + " hours";
    add("INSERT INTO execution_processes (id, session_id, run_reason, status, completed_at)"
        " VALUES (?, ?, 'codingagent', 'completed', datetime('now', ?))",
        session, ago);
    // Added beside the finished process, not instead of it. The workspace still looks old by its
    // completed process, so in a case such as "running-100h" only the unfinished row can be what
    // keeps it.
    if (idle.running)
      add("INSERT INTO execution_processes (id, session_id, run_reason, status) VALUES (?, ?, 'codingagent', 'running')",
          session);
    // The workspace row's own time goes back as far as the process's. Left at the time of the
    // insert, updated_at would make the workspace look freshly used.
    run_sql("UPDATE workspaces SET updated_at = datetime('now', ?), archived = ? WHERE id = ?", ago, idle.archived,
            ws.id);
    // Read again so that the caller's snapshot has the archived flag and the time just written,
    // which the ws argument lacks.
    return *Workspace::find_by_id(db().pool(), ws.id).value();
  }
  // A workspace with one worktree of the shared source repository, idle as asked.
  Workspace idle_workspace(const std::string& name, const Idle& idle) {
    // make_idle has to come last, so that no set-up step writes to the rows after their times were
    // set back.
    auto ws = workspace_row(task(idle.task_status, idle.project_type), managed() / name);
    add_repo(ws, source_.first, source_.second);
    return make_idle(ws, idle);
  }

  // Asks the database rather than the snapshot. The row itself must still exist, as the optional
  // is dereferenced unchecked: clean-up empties the reference and leaves the row.
  std::optional<std::string> container_ref(const Workspace& ws) {
    return Workspace::find_by_id(db().pool(), ws.id).value()->container_ref;
  }
  // Pass the value from before the clean-up: its container_ref supplies the path to look for, and
  // a freshly read one would be empty. Searching git's list for the workspace directory also finds
  // the worktrees below it, such as "<dir>/repo".
  bool removed(const Workspace& ws) {
    return !fs::exists(*ws.container_ref) && !container_ref(ws) &&
           source_.first.git({"worktree", "list"}).find(*ws.container_ref) == std::string::npos;
  }
  bool kept(const Workspace& ws) { return fs::exists(*ws.container_ref) && container_ref(ws) == ws.container_ref; }

  // ASSERT_TRUE needs a function returning void and leaves only this function, so after a failed
  // pass the test still goes on to its own checks.
  void pass() {
    auto done = utils::block_on(LocalContainerService::cleanup_expired_workspaces(db()));
    ASSERT_TRUE(done) << done.error().to_string();
  }

  // Worktrees of many workspaces share this one source, which is why removed() needs to search
  // only one worktree list.
  std::pair<test::GitRepo, db::models::Repo> source_ = source("repo");
  // Takes the variable out of the environment while a test runs; one set on the developer's
  // machine would otherwise switch off the passes under test.
  test::ScopedEnv cleanup_on_{"DISABLE_WORKTREE_CLEANUP", nullptr};
};

TEST_F(WorkspaceCleanupTest, IdleWorkspacesGoAndOthersStay) {
  // The hours bracket the limits. A done task stays at 0 and goes at 2; one in review stays at 71
  // and goes at 73; one in progress stays at 2 unless archived. The last two rows are old enough
  // by far and stay for other reasons: the project type and a running process.
  struct Case {
    const char* name;
    Idle idle;
    bool expires;
  } cases[] = {
      {"done-2h", {.task_status = "done", .hours = 2}, true},
      {"todo-2h", {.task_status = "todo", .hours = 2}, true},
      {"cancelled-2h", {.task_status = "cancelled", .hours = 2}, true},
      {"archived-inprogress-2h", {.task_status = "inprogress", .hours = 2, .archived = true}, true},
      {"inprogress-2h", {.task_status = "inprogress", .hours = 2}, false},
      {"inreview-71h", {.task_status = "inreview", .hours = 71}, false},
      {"inreview-73h", {.task_status = "inreview", .hours = 73}, true},
      {"done-recent", {.task_status = "done", .hours = 0}, false},
      {"general-100h", {.task_status = "done", .hours = 100, .project_type = "general"}, false},
      {"running-100h", {.task_status = "done", .hours = 100, .running = true}, false},
  };
  std::vector<Workspace> workspaces;
  // Filled in the order of the table, because the checks below pair the two by index.
  for (const auto& c : cases) workspaces.push_back(idle_workspace(c.name, c.idle));

  test::LogCapture logs;
  pass();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].expires) EXPECT_TRUE(removed(workspaces[i])) << cases[i].name;
    else EXPECT_TRUE(kept(workspaces[i])) << cases[i].name;
  }
  EXPECT_EQ(logs.count("Found 5 expired workspaces to clean up"), 1) << logs.text();
  // Removing the worktrees must leave the checkout they were made from untouched.
  EXPECT_EQ(source_.first.read("f.txt"), "one\n");

  // A second pass finds nothing: the five removed workspaces have lost their container_ref, and
  // the other five still do not qualify.
  pass();
  EXPECT_EQ(logs.count("No expired workspaces found"), 1);
}

TEST_F(WorkspaceCleanupTest, UncommittedWorkKeepsTheWorkspaceUntilItIsCommitted) {
  const auto untracked = idle_workspace("untracked", {});
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the pass looks at the worktree.
  std::ofstream(fs::path(*untracked.container_ref) / "repo/new.txt") << "new work";
  const auto modified = idle_workspace("modified", {});
  // Opening truncates the tracked f.txt, which covers a changed file next to the new file above.
  std::ofstream(fs::path(*modified.container_ref) / "repo/f.txt") << "changed";
  // A linked source with changes is not the workspace's work.
  const auto linked = idle_workspace("linked", {});
  auto [other, other_row] = source("other");
  add_repo(linked, other, other_row, "reference");
  std::ofstream(other.path() / "scratch.txt") << "the user's own";

  test::LogCapture logs;
  pass();
  EXPECT_TRUE(kept(untracked));
  EXPECT_TRUE(kept(modified));
  EXPECT_TRUE(removed(linked));
  EXPECT_TRUE(fs::exists(other.path() / "scratch.txt"));
  EXPECT_EQ(logs.count("Keeping workspace " + untracked.id.to_string()), 1) << logs.text();
  // One line each for untracked and modified, whose worktrees are both called "repo"; the linked
  // source adds none.
  EXPECT_EQ(logs.count("repo has uncommitted changes"), 2) << logs.text();

  // Only the state of the worktree changes here. The database times stay as old as before, so the
  // next pass takes this workspace and again leaves modified.
  test::GitRepo::at(fs::path(*untracked.container_ref) / "repo").commit_all("keep it");
  pass();
  EXPECT_TRUE(removed(untracked));
  EXPECT_TRUE(kept(modified));
}

TEST_F(WorkspaceCleanupTest, AWorkspaceThatStartedRunningSinceThePassBeganStays) {
  const auto ws = idle_workspace("busy", {});
  const auto session = add("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", ws.id);
  // Inserted after ws was read, as if a run had begun between the pass's listing and this
  // workspace's turn. Only a new look at the database can notice it, since ws still describes an
  // idle workspace.
  add("INSERT INTO execution_processes (id, session_id, run_reason, status) VALUES (?, ?, 'codingagent', 'running')",
      session);
  test::LogCapture logs;
  utils::block_on(LocalContainerService::cleanup_workspace(db(), ws));  // as the pass's list had it
  EXPECT_TRUE(kept(ws));
  EXPECT_EQ(logs.count("it is no longer idle"), 1) << logs.text();
}

TEST_F(WorkspaceCleanupTest, WorkspacesWithoutRepositories) {
  const fs::path outside = tmp_ / "mine";
  fs::create_directories(outside / "keep");
  const auto user_dir = make_idle(workspace_row(task("done"), outside), {});
  // The test makes a directory for the other two workspaces but none for this one, so a directory
  // that is already missing must not stop its reference from being cleared.
  const auto gone = make_idle(workspace_row(task("done"), managed() / "gone"), {});
  const auto plain = make_idle(workspace_row(task("done"), managed() / "plain"), {});
  fs::create_directories(managed() / "plain/stuff");

  test::LogCapture logs;
  pass();
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_EQ(logs.count("Skipping cleanup for workspace " + user_dir.id.to_string() + " \u2014 container_ref '" +
                       outside.string() + "' is a user-managed directory: Safety guard"),
            1)
      << logs.text();
  EXPECT_FALSE(fs::exists(managed() / "plain"));
  // All three lose their reference, including the one whose directory stays: the user's folder is
  // let go, not deleted.
  for (const auto& ws : {user_dir, gone, plain}) EXPECT_FALSE(container_ref(ws));
}

TEST_F(WorkspaceCleanupTest, TheSwitchSetToTheEmptyTextKeepsEverything) {
  const auto ws = idle_workspace("old", {});
  // Hides the fixture's cleanup_on_ and ends before it, as locals go before members. pass() still
  // expects success, because a clean-up that is switched off is not an error.
  test::ScopedEnv off("DISABLE_WORKTREE_CLEANUP", "");
  test::LogCapture logs;
  pass();
  EXPECT_TRUE(kept(ws));
  EXPECT_EQ(logs.count("Expired workspace cleanup is disabled via DISABLE_WORKTREE_CLEANUP environment variable"), 1);
}

// A crash in the middle of moving a workspace of the old layout left its
// worktree, with work nobody committed, in "<dir>-migrating": the loop puts it
// into its entry before the orphan scan could take the folder for an orphan.
TEST_F(WorkspaceCleanupTest, TheLoopRestoresInterruptedMigrationsCleansOrphansThenRunsItsFirstPassAtOnce) {
  // Built by hand because the loop is given no path and has to arrive at this directory by itself.
  // No workspace row refers to the orphan folder below it.
  const fs::path base = tmp_ / ("zelqo-" + std::to_string(::geteuid())) / "worktrees";
  const fs::path orphan = base / "orphan";
  fs::create_directories(orphan / "folder");
  const auto ws = idle_workspace("old", {});
  const auto moving = workspace_row(task("inprogress", "coding"), base / "moving");
  add_repo(moving, source_.first, source_.second);
  // Recreates the half-way state: the worktree already sits in "moving-migrating" while the row's
  // container_ref still names "moving".
  source_.first.git({"worktree", "move", (base / "moving/repo").string(), (base / "moving-migrating").string()});
  // fs::remove deletes only an empty directory, which this is once its single worktree has moved
  // out.
  fs::remove(base / "moving");
  std::ofstream(base / "moving-migrating/work.txt") << "uncommitted";
  // The loop gets by on the database, the hooks and the executor; the other dependencies are left
  // empty.
  LocalContainerService container({.db = db(),
                                   .msg_stores = {},
                                   .config = {},
                                   .image_service = {},
                                   .analytics = {},
                                   .approvals = {},
                                   .queued_message_service = {},
                                   .remote_client = {},
                                   .notifications = {},
                                   .hooks = test::hooks_ignoring_entries()},
                                  test::test_runtime().executor());
  test::LogCapture logs;
  container.spawn_workspace_cleanup(test::test_runtime().executor());
  // The loop runs on another executor, so the test polls. It waits for the expired workspace
  // because the pass that removes it comes after the restoring and the orphan scan; once it is
  // gone, their results can be checked too.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!removed(ws) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(removed(ws));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(base / "moving-migrating"));
  EXPECT_EQ(test::GitRepo::at(base / "moving/repo").read("work.txt"), "uncommitted");
  EXPECT_NE(source_.first.git({"worktree", "list"}).find((base / "moving/repo").string()), std::string::npos);
  EXPECT_EQ(logs.count("Starting periodic workspace cleanup..."), 1);
  // Also fails when the orphan line is missing, since find then returns npos, the largest value.
  // The count above has already shown that the other text is present.
  EXPECT_LT(logs.text().find("Successfully removed orphaned workspace"),
            logs.text().find("Starting periodic workspace cleanup..."));
  // Blocking jobs of the loop may still be at work, so they get up to ten seconds to end before
  // the container and the fixture are destroyed.
  utils::wait_blocking_idle(10s);
}

}  // namespace
}  // namespace zq::local_deployment
