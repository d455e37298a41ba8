/*
 * Drives the merge and push routes over HTTP against real git repositories and database rows. A
 * test creates a source repository, starts an attempt over it, shapes the worktree, the target or
 * the rows, and posts to the route. Results are then read from git and the database as well as
 * from the reply. Typed refusals arrive with status 200 and are read by error_data(), while other
 * failures carry an HTTP error status and are read by refusal().
 */
#include "server/routes/task_attempts/git_actions_fixture.h"

#include "db/models/merge.h"
#include "server/router.h"
#include "tests/support/recording_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using db::models::TaskStatus;

using test::RecordingRecurrence;

class GitActions : public GitActionsTest {
 protected:
  // A failed query gives an empty string, so a comparison with "done" fails cleanly instead of
  // reading an empty result.
  std::string task_status(const utils::Uuid& id) {
    auto s = db::fetch_one<std::string>(state_->db.pool(), "SELECT status FROM tasks WHERE id = ?", id);
    return s ? *s : "";
  }
};

TEST_F(GitActions, MergeSquashesTheBranchIntoItsTargetAndClosesTheTask) {
  // The recorder goes into the state before the router is built from it, and the new server
  // replaces the fixture's, so the merge below reports to this object.
  auto recurrence = std::make_shared<RecordingRecurrence>();
  state_->recurrence = recurrence;
  server_.emplace(router(*state_));
  auto api = source("api");
  auto t = task(project(), "Fix login", "inreview");
  // The spaces around the description are there to be trimmed; the expected message holds it
  // without them.
  sql("UPDATE tasks SET description = '  Users were locked out.  ' WHERE id = ?", t);
  auto a = started(t, {&api});
  auto wt = a.worktree("api");
  // A second apart: commits of one second have no order of their own.
  for (int i = 1; i <= 25; ++i) {
    wt.write("f" + std::to_string(i) + ".txt", "x");
    wt.git({"add", "-A"});
    test::run_git(wt.path(), {"commit", "-q", "-m", "change " + std::to_string(i)},
                  {{"GIT_COMMITTER_DATE", "2030-01-01T00:00:" + fmt::format("{:02}", i) + "Z"}});
  }

  succeeded(post(a, "/merge", repo_body(api)));

  const std::string merged = api.git.rev_parse("main");
  // The newest subject heads the message, followed by the first eight characters of the task id;
  // the title moves into the body.
  std::string expected = "change 25 (zelqo " + t.to_string().substr(0, 8) +
                         ")\n\nTask: Fix login\n\nUsers were locked out.\n\nChanges:";
  // Of 25 commits the newest 20 are listed, oldest first: 25 - 20 + 1 = 6 is where the list
  // starts.
  for (int i = 6; i <= 25; ++i) expected += "\n- change " + std::to_string(i);
  EXPECT_EQ(api.git.git({"log", "-1", "--format=%B", "main"}), expected + "\n");
  EXPECT_EQ(api.git.git({"rev-list", "--count", "main"}), "2\n") << "one squashed commit on top of the first";
  EXPECT_EQ(api.git.rev_parse(a.branch), merged) << "the task branch follows the squash commit";
  EXPECT_EQ(api.git.read("f25.txt"), "x") << "the user's checkout of main is brought up to date";
  // Looks for the commit that main now points at, so a record holding the task branch's old head
  // would not count.
  EXPECT_EQ(count("SELECT count(*) FROM merges WHERE workspace_id = ? AND repo_id = ? AND merge_type = 'direct'"
                  " AND merge_commit = ? AND target_branch_name = 'main'",
                  a.id, api.id, merged),
            1);
  EXPECT_EQ(task_status(t), "done");
  EXPECT_TRUE(workspace_row(a.id)->archived);
  auto calls = recurrence->calls();
  // Stops the test here if the count is off, because calls[0] is read next.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].task, t);
  // The status from before the merge, even though the task is already done when the recurrence
  // service is called.
  EXPECT_EQ(calls[0].from, TaskStatus::inreview);
  EXPECT_EQ(calls[0].to, TaskStatus::done);
}

TEST_F(GitActions, PinnedWorkspaceStaysUnarchivedAndTitleHeadsAMergeWithoutCommits) {
  auto api = source("api");
  auto t = task(project(), "Only the title");
  auto a = started(t, {&api});
  sql("UPDATE workspaces SET pinned = 1 WHERE id = ?", a.id);

  succeeded(post(a, "/merge", repo_body(api)));
  // With neither commits nor a description the message is the title line alone, without a "Task:"
  // or "Changes:" part.
  EXPECT_EQ(api.git.git({"log", "-1", "--format=%B", "main"}),
            "Only the title (zelqo " + t.to_string().substr(0, 8) + ")\n");
  EXPECT_EQ(task_status(t), "done");
  EXPECT_FALSE(workspace_row(a.id)->archived);
}

TEST_F(GitActions, MergeRefusalsComeTyped) {
  auto api = source("api");
  auto a = started(task(project()), {&api});
  const std::string status_before = task_status(workspace_row(a.id)->task_id);
  auto wt = a.worktree("api");
  wt.write("feature.txt", "work");
  wt.commit_all("work");

  // The target moved on by two commits.
  for (int i = 0; i < 2; ++i) {
    // A different file each time, so that each round has something to commit and the later rebase
    // meets no conflict.
    api.git.write("main" + std::to_string(i) + ".txt", "m");
    api.git.commit_all("main moves");
  }
  auto diverged = error_data(post(a, "/merge", repo_body(api)));
  EXPECT_EQ(diverged, (Json{{"type", "branches_diverged"},
                            {"message", "Cannot merge: base branch 'main' is 2 commits ahead of task branch '" +
                                            a.branch +
                                            "'. The base branch has moved forward since the task was created."},
                            {"task_branch", a.branch},
                            {"base_branch", "main"},
                            {"commits_behind", 2}}));
  // Puts the branch on top of main again, so the next merge gets past the divergence check and
  // reaches the dirty checkout.
  wt.git({"rebase", "main"});

  // The target's checkout elsewhere has staged changes.
  api.git.git({"checkout", "-q", "-b", "elsewhere"});
  // Git does not check out one branch in two worktrees, so the source repository had to leave main
  // first.
  api.git.git({"worktree", "add", "-q", (tmp_.path() / "main-checkout").string(), "main"});
  auto checkout = test::GitRepo::at(tmp_.path() / "main-checkout");
  checkout.write("staged.txt", "s");
  checkout.git({"add", "staged.txt"});
  EXPECT_EQ(error_data(post(a, "/merge", repo_body(api))),
            (Json{{"type", "worktree_dirty"},
                  {"message", "main has uncommitted changes: staged changes present"},
                  {"branch", "main"}}));
  // Unstaging and then deleting the file leaves the checkout clean, so the remaining refusals have
  // other causes.
  checkout.git({"reset", "-q"});
  checkout.remove("staged.txt");

  // A closed pull request does not block; an open one does, before the branch is looked at.
  auto pr = [&](const std::string& status) {
    // Writes the row directly, as no pull request is made; only its status differs between the two
    // calls.
    sql("INSERT INTO merges (id, workspace_id, repo_id, merge_type, pr_number, pr_url, pr_status, target_branch_name)"
        " VALUES (?, ?, ?, 'pr', 1, 'https://example.com/pr/1', ?, 'main')",
        utils::Uuid::new_v4(), a.id, api.id, status);
  };
  pr("closed");
  // Creates the branch on the remote and fetches it, so that origin/release is known locally and
  // is classified as a remote branch instead of being reported missing.
  api.git.git({"push", "-q", "origin", "main:release"});
  api.git.git({"fetch", "-q", "origin"});
  sql("UPDATE workspace_repos SET target_branch = 'origin/release' WHERE workspace_id = ?", a.id);
  EXPECT_EQ(error_data(post(a, "/merge", repo_body(api))),
            (Json{{"type", "remote_branch"},
                  {"message", "Cannot merge directly into a remote branch. Please create a pull request instead."}}));
  // The target is still origin/release, so getting has_open_pr here proves that this check comes
  // first.
  pr("open");
  EXPECT_EQ(error_data(post(a, "/merge", repo_body(api))),
            (Json{{"type", "has_open_pr"},
                  {"message", "Cannot merge directly when a pull request is open. Please merge via the PR instead."}}));
  // None of the refused merges left a record or changed the task.
  EXPECT_EQ(count("SELECT count(*) FROM merges WHERE merge_type = 'direct'"), 0);
  EXPECT_EQ(task_status(workspace_row(a.id)->task_id), status_before);
}

TEST_F(GitActions, MergeStopsOnAStashThatNoLongerApplies) {
  auto api = source("api");
  auto a = started(task(project()), {&api});
  auto wt = a.worktree("api");
  // Rewrites the same file the user edits below, so that edit cannot be put back over the merged
  // version.
  wt.write("README.md", "# changed by the task\n");
  wt.commit_all("task edit");
  // The target is checked out elsewhere with an unstaged edit of the same file.
  api.git.git({"checkout", "-q", "-b", "elsewhere"});
  api.git.git({"worktree", "add", "-q", (tmp_.path() / "main-checkout").string(), "main"});
  test::GitRepo::at(tmp_.path() / "main-checkout").write("README.md", "# the user's own edit\n");

  auto failed = error_data(post(a, "/merge", repo_body(api)));
  // Reported as merge_failed and not merge_conflicts; the text has to name the file so that the
  // user can find it.
  EXPECT_EQ(failed["type"], "merge_failed") << failed;
  EXPECT_NE(failed["message"].get<std::string>().find("README.md"), std::string::npos) << failed;
}

TEST_F(GitActions, MergeErrorsAnswerThroughApiError) {
  auto api = source("api"), web = source("web");
  auto a = started(task(project()), {&api});
  // The repository exists but is not part of this attempt, which is enough for a 404.
  auto missing = post(a, "/merge", repo_body(web));
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(refusal(missing), "Repository not found.");

  // Changes only the stored name; no such branch is created, so the lookup of the branch type
  // fails.
  sql("UPDATE workspace_repos SET target_branch = 'release' WHERE workspace_id = ?", a.id);
  auto gone = post(a, "/merge", repo_body(api));
  EXPECT_EQ(gone.status, 404u);
  EXPECT_EQ(refusal(gone), "Branch 'release' not found. Try changing the target branch.");
}

TEST_F(GitActions, PushIsRefusedAfterTheRemoteDivergedAndForcePushWins) {
  auto api = source("api");
  auto a = started_with_work(api);
  auto wt = a.worktree("api");
  succeeded(post(a, "/push", repo_body(api)));
  const fs::path origin = tmp_.path() / "origins" / "api.git";
  // run_git returns git's raw output with its newline, which head() does not include.
  EXPECT_EQ(test::run_git(origin, {"rev-parse", a.branch}), wt.head() + "\n");

  // Someone else pushes to the branch; the local branch moves another way.
  test::GitRepo other(tmp_.path() / "other");
  // Builds on the pushed commit, so this push is a fast-forward and needs no force. After the
  // local commit below, each side has one commit the other lacks.
  other.git({"fetch", "-q", origin.string(), a.branch});
  other.git({"checkout", "-q", "-b", "theirs", "FETCH_HEAD"});
  other.write("b.txt", "theirs");
  other.commit_all("theirs");
  other.git({"push", "-q", origin.string(), "theirs:" + a.branch});
  wt.write("c.txt", "ours");
  wt.commit_all("ours");

  EXPECT_EQ(error_data(post(a, "/push", repo_body(api))), (Json{{"type", "force_push_required"}}));
  succeeded(post(a, "/push/force", repo_body(api)));
  // The remote now ends at the local head, so the other commit is no longer on the branch.
  EXPECT_EQ(test::run_git(origin, {"rev-parse", a.branch}), wt.head() + "\n");
}

TEST_F(GitActions, PushFailuresOtherThanARejectionAreApiErrors) {
  auto api = source("api");
  auto a = started(task(project()), {&api});
  // An uncommitted change to a tracked file is enough to stop both routes with 409; forcing does
  // not get past it.
  a.worktree("api").write("README.md", "dirty\n");
  for (const char* route : {"/push", "/push/force"}) {
    auto r = post(a, route, repo_body(api));
    EXPECT_EQ(r.status, 409u) << route;
    EXPECT_TRUE(refusal(r).starts_with("Branch '")) << r.body;
  }
  // An id unknown to the workspace fails in the repository lookup, before the worktree matters.
  auto unknown = post(a, "/push", Json{{"repo_id", utils::Uuid::new_v4().to_string()}});
  EXPECT_EQ(unknown.status, 404u);
}

}  // namespace
}  // namespace zq::server::routes::testing
