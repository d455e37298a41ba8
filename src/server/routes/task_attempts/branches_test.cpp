/*
 * Changes target branches and renames workspace branches through the routes, then checks three
 * places that have to agree: the answer, the database rows and the branch checked out in each
 * worktree. The failure cases matter most, as a rename spans several repositories and a row, and
 * must leave them on the old name when one step fails. Failures are provoked with a clashing git
 * branch, a paused rebase, an open pull request row or a database trigger. Child workspaces exist
 * as rows alone, which is enough to see whether their stored targets follow a rename.
 */
#include "server/routes/task_attempts/git_actions_fixture.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

class Branches : public GitActionsTest {
 protected:
  // A failed read gives an empty string, which matches none of the expected branch names and so
  // fails the comparison.
  std::string target_of(const Attempt& a, const Source& s) {
    auto t = db::fetch_one<std::string>(state_->db.pool(),
                                        "SELECT target_branch FROM workspace_repos WHERE workspace_id = ? AND repo_id = ?",
                                        a.id, s.id);
    return t ? *t : "";
  }
  test::HttpReply rename(const Attempt& a, const std::string& name) {
    return post(a, "/rename-branch", Json{{"new_branch_name", name}});
  }
  // Git's output keeps its line end, hence the "\n" in the comparisons.
  static std::string current_branch(const test::GitRepo& wt) { return wt.git({"branch", "--show-current"}); }
  // A workspace of a new task parented to `parent`, targeting `branch` in `repo`.
  utils::Uuid child_attempt(const utils::Uuid& project_id, std::optional<utils::Uuid> parent, const Source& repo,
                            const std::string& branch) {
    // Without a parent the task gets a NULL parent_workspace_id, which makes its workspace
    // unrelated to the renamed one.
    auto t = utils::Uuid::new_v4();
    sql("INSERT INTO tasks (id, project_id, title, parent_workspace_id) VALUES (?, ?, 'child', ?)", t, project_id,
        parent);
    auto w = utils::Uuid::new_v4();
    sql("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, 'child-branch')", w, t);
    sql("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, ?)",
        utils::Uuid::new_v4(), w, repo.id, branch);
    return w;
  }
  // Selects by workspace alone, which is enough because child_attempt links one repository to each
  // workspace.
  std::string child_target(const utils::Uuid& w) {
    auto t = db::fetch_one<std::string>(state_->db.pool(), "SELECT target_branch FROM workspace_repos WHERE workspace_id = ?", w);
    return t ? *t : "";
  }
};

TEST_F(Branches, TargetChangeAnswersTheAheadAndBehindPair) {
  auto api = source("api");
  auto a = started_with_work(api);
  auto wt = a.worktree("api");
  // Develop starts at main and gains two commits, while the workspace branch has one commit of its
  // own. The pair is therefore 1 ahead, 2 behind.
  api.git.git({"checkout", "-q", "-b", "develop"});
  for (int i = 0; i < 2; ++i) {
    api.git.write("d" + std::to_string(i), "d");
    api.git.commit_all("develop " + std::to_string(i));
  }
  api.git.git({"checkout", "-q", "main"});

  const Json body = {{"repo_id", api.id.to_string()}, {"new_target_branch", "develop"}};
  const Json expected = {{"repo_id", api.id.to_string()}, {"new_target_branch", "develop"}, {"status", {1, 2}}};
  EXPECT_EQ(data(post(a, "/change-target-branch", body)), expected);
  EXPECT_EQ(target_of(a, api), "develop");
  EXPECT_EQ(data(post(a, "/change-target-branch", body)), expected) << "the stored branch again";

  // The refusal must leave the stored target alone, which the read after it confirms.
  auto missing = post(a, "/change-target-branch", {{"repo_id", api.id.to_string()}, {"new_target_branch", "nope"}});
  EXPECT_EQ(refusal(missing), "Branch 'nope' does not exist in repository 'api'");
  EXPECT_EQ(target_of(a, api), "develop");
  // A random id matches no repository, so the lookup fails with 404 before any branch is looked
  // at.
  auto unknown = post(a, "/change-target-branch",
                      {{"repo_id", utils::Uuid::new_v4().to_string()}, {"new_target_branch", "main"}});
  EXPECT_EQ(unknown.status, 404u);
}

TEST_F(Branches, RenameFailingInTheThirdRepositoryRollsTheOthersBack) {
  auto a_src = source("a"), b_src = source("b"), c_src = source("c");
  const auto p = project();
  auto a = started(task(p), {&a_src, &b_src, &c_src});
  // "feat/x" cannot be made where a branch "feat" exists; the existence test does not see that.
  c_src.git.git({"branch", "feat"});

  // The clash exists in c alone, the last in order, so a and b have already been renamed when it
  // shows and must be put back.
  auto failed = error_data(rename(a, "feat/x"));
  EXPECT_EQ(failed["type"], "rename_failed");
  EXPECT_EQ(failed["repo_name"], "c");
  EXPECT_TRUE(failed["message"].is_string() && !failed["message"].get<std::string>().empty()) << failed;
  for (const auto* name : {"a", "b", "c"}) {
    EXPECT_EQ(current_branch(a.worktree(name)), a.branch + "\n") << name;
    // The branch must also be gone, not just no longer checked out.
    EXPECT_EQ(a.worktree(name).git({"branch", "--list", "feat/x"}), "") << name;
  }
  // The row is written after the git renames, so it still holds the old name.
  EXPECT_EQ(workspace_row(a.id)->branch, a.branch);

  // A child attempt that targeted the old name follows it; others keep their target.
  const auto child = child_attempt(p, a.id, a_src, a.branch);
  // Each of the other two misses one condition: this child has the right parent but another
  // target, the stranger the right target but no parent.
  const auto child_on_main = child_attempt(p, a.id, a_src, "main");
  const auto stranger = child_attempt(p, std::nullopt, a_src, a.branch);
  test::LogCapture logs;
  // The blanks around the name are trimmed before it is used or answered. The name itself clashes
  // with nothing, so the rename goes through in c too.
  EXPECT_EQ(data(rename(a, "  renamed  ")), (Json{{"branch", "renamed"}}));
  for (const auto* name : {"a", "b", "c"}) EXPECT_EQ(current_branch(a.worktree(name)), "renamed\n") << name;
  EXPECT_EQ(workspace_row(a.id)->branch, "renamed");
  EXPECT_EQ(child_target(child), "renamed");
  EXPECT_EQ(child_target(child_on_main), "main");
  EXPECT_EQ(child_target(stranger), a.branch);
  // The count of 1 shows that neither the child on main nor the stranger was updated.
  EXPECT_EQ(logs.count("Updated 1 child task attempts to target new branch 'renamed'"), 1);
}

TEST_F(Branches, RenameRefusals) {
  auto api = source("api");
  auto a = started(task(project()), {&api});
  // Leaves the source repository with origin/release and no local "release": the first is refused
  // below, the second can be used at the end.
  api.git.git({"push", "-q", "origin", "main:release"});
  api.git.git({"fetch", "-q", "origin"});

  // Each name passes the checks before the one that refuses it: blank after trimming, then bad
  // format, then taken locally or as a remote-tracking branch.
  const struct {
    std::string name;
    Json refusal;
  } cases[] = {
      {" \t ", {{"type", "empty_branch_name"}}},
      {"bad..name", {{"type", "invalid_branch_name_format"}}},
      {"main", {{"type", "branch_already_exists"}, {"repo_name", "api"}}},
      {"origin/release", {{"type", "branch_already_exists"}, {"repo_name", "api"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(error_data(rename(a, c.name)), c.refusal) << c.name;

  sql("INSERT INTO merges (id, workspace_id, repo_id, merge_type, pr_number, pr_url, pr_status, target_branch_name)"
      " VALUES (?, ?, ?, 'pr', 1, 'https://example.com/pr/1', 'open', 'main')",
      utils::Uuid::new_v4(), a.id, api.id);
  // The name "other" is valid and free, so the open pull request is the one reason left to refuse
  // it.
  EXPECT_EQ(error_data(rename(a, "other")), (Json{{"type", "open_pull_request"}}));
  EXPECT_EQ(data(rename(a, " " + a.branch + " ")), (Json{{"branch", a.branch}})) << "the current name needs nothing";
  // Takes the open pull request out of the way; otherwise it would refuse the rename before the
  // rebase check is reached.
  sql("UPDATE merges SET pr_status = 'merged'");

  auto wt = a.worktree("api");
  // Gives the branch a commit of its own for the rebase to stop at.
  wt.write("work.txt", "w");
  wt.commit_all("work");
  test::run_git(wt.path(), {"rebase", "-q", "-i", "HEAD~1"}, {{"GIT_SEQUENCE_EDITOR", "sed -i 1s/^pick/edit/"}});
  EXPECT_EQ(error_data(rename(a, "other")), (Json{{"type", "rebase_in_progress"}, {"repo_name", "api"}}));
  wt.git({"rebase", "--continue"});

  // Only the branch part of a remote-tracking branch: free to use.
  EXPECT_EQ(data(rename(a, "release")), (Json{{"branch", "release"}}));
  // The answer alone would not show that git followed, so the worktree is asked as well.
  EXPECT_EQ(wt.git({"branch", "--show-current"}), "release\n");
}

TEST_F(Branches, RenameWithoutAWorkspaceDirectoryOnlyStoresTheName) {
  auto api = source("api");
  auto a = started(task(project()), {&api});
  // The directory and its worktree stay on disk; just the row's reference to them is cleared.
  sql("UPDATE workspaces SET container_ref = NULL WHERE id = ?", a.id);
  EXPECT_EQ(data(rename(a, "main")), (Json{{"branch", "main"}})) << "no existence test without a directory";
  EXPECT_EQ(workspace_row(a.id)->branch, "main");
  // The worktree keeps the old branch, since no git command was run for the rename.
  EXPECT_EQ(current_branch(a.worktree("api")), a.branch + "\n");
}

TEST_F(Branches, RenameThatCannotBeStoredPutsTheGitBranchesBack) {
  auto a_src = source("a"), b_src = source("b");
  auto a = started(task(project()), {&a_src, &b_src});
  // The trigger aborts an update of the branch column. The git renames have succeeded in both
  // repositories by then, so this reaches the rollback that follows a failed store.
  sql("CREATE TRIGGER refuse_branch BEFORE UPDATE OF branch ON workspaces BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto r = rename(a, "renamed");
  EXPECT_EQ(r.status, 500u);
  // The client gets the general message; the trigger's own text does not appear in it.
  EXPECT_EQ(refusal(r), "An internal error occurred. Please try again.");
  for (const auto* name : {"a", "b"}) {
    EXPECT_EQ(current_branch(a.worktree(name)), a.branch + "\n") << name;
    // The new name must not survive as a leftover branch in either repository.
    EXPECT_EQ(a.worktree(name).git({"branch", "--list", "renamed"}), "") << name;
  }
  EXPECT_EQ(workspace_row(a.id)->branch, a.branch);
}

}  // namespace
}  // namespace zq::server::routes::testing
