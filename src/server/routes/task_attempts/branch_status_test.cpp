/*
 * Calls the branch-status route on workspaces with real git worktrees and compares the JSON it
 * answers. The tests bring about a state with git commands in the source repository, the worktree
 * or the origin, or by writing database rows directly, and then ask the route. Helpers in the
 * fixture class set a stored target or add merge rows with a chosen creation time, since that time
 * decides which merge is the newest. Together the tests cover the counts, the order of
 * repositories and keys, skipped repositories, failing branches, conflicts, upstream counts and a
 * removed worktree.
 */
#include "server/routes/task_attempts/git_actions_fixture.h"

#include <gtest/gtest.h>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class BranchStatus : public GitActionsTest {
 protected:
  test::HttpReply status_of(const Attempt& a) {
    return get("/api/task-attempts/" + a.id.to_string() + "/branch-status");
  }
  // The one repository's entry of a successful answer.
  Json only_status(const Attempt& a) {
    // EXPECT instead of ASSERT, because gtest's ASSERT macros need a function returning void. On
    // an empty answer a null Json comes back, so the caller's checks fail instead of indexing past
    // the end.
    auto d = data(status_of(a));
    EXPECT_TRUE(d.is_array() && d.size() == 1) << d;
    return d.is_array() && !d.empty() ? d[0] : Json();
  }
  // Writes the row without the existence check of the change-target-branch route, so a test can
  // store a target that does not exist.
  void set_target(const Attempt& a, const Source& s, const std::string& branch) {
    sql("UPDATE workspace_repos SET target_branch = ? WHERE workspace_id = ? AND repo_id = ?", branch, a.id, s.id);
  }
  // The id is returned so that a test can find the row in the answer's merges and check its
  // position.
  utils::Uuid pr_row(const Attempt& a, const Source& s, const std::string& status, const std::string& created_at) {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO merges (id, workspace_id, repo_id, merge_type, pr_number, pr_url, pr_status, target_branch_name,"
        " created_at) VALUES (?, ?, ?, 'pr', 7, 'https://example.com/pr/7', ?, 'main', ?)",
        id, a.id, s.id, status, created_at);
    return id;
  }
  utils::Uuid direct_row(const Attempt& a, const Source& s, const std::string& created_at) {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO merges (id, workspace_id, repo_id, merge_type, merge_commit, target_branch_name, created_at)"
        " VALUES (?, ?, ?, 'direct', 'abc', 'main', ?)",
        id, a.id, s.id, created_at);
    return id;
  }
  // Keeps the order of the answer, which is what the tests compare.
  static std::vector<std::string> merge_ids(const Json& status) {
    std::vector<std::string> ids;
    for (const auto& m : status["merges"]) ids.push_back(m["id"].get<std::string>());
    return ids;
  }
};

TEST_F(BranchStatus, ReportsEveryRepositoryByDisplayNameWithItsWorktreeCounts) {
  auto b = source("b-api"), a_web = source("a-web");
  // The repositories are created and handed over as b-api, a-web, but expected as a-web, b-api:
  // the order cannot come from insertion.
  auto a = started(task(project()), {&b, &a_web});
  auto web = a.worktree("a-web");
  web.write("work.txt", "w");
  // One commit on the workspace branch gives commits_ahead 1. The two commits made on main in the
  // source repository below give commits_behind 2.
  web.commit_all("work");
  a_web.git.write("upstream.txt", "u");
  a_web.git.commit_all("upstream 1");
  a_web.git.write("upstream.txt", "v");
  a_web.git.commit_all("upstream 2");
  // README.md is already tracked, so the edit counts as uncommitted (1), while the two new files
  // count as untracked (2).
  web.write("README.md", "changed\n");
  web.write("new1.txt", "n");
  web.write("new2.txt", "n");
  a.worktree("b-api").write("only-new1.txt", "n");
  a.worktree("b-api").write("only-new2.txt", "n");

  auto reply = status_of(a);
  auto d = data(reply);
  // Stops the test here if an entry is missing, as d[0] and d[1] are read below.
  ASSERT_EQ(d.size(), 2u) << d;
  EXPECT_EQ(d[0], (Json{{"repo_id", a_web.id.to_string()},
                        {"repo_name", "a-web"},
                        {"commits_behind", 2},
                        {"commits_ahead", 1},
                        {"has_uncommitted_changes", true},
                        {"head_oid", web.head()},
                        {"uncommitted_count", 1},
                        {"untracked_count", 2},
                        {"target_branch_name", "main"},
                        {"remote_commits_behind", nullptr},
                        {"remote_commits_ahead", nullptr},
                        {"merges", Json::array()},
                        {"is_rebase_in_progress", false},
                        {"conflict_op", nullptr},
                        {"conflicted_files", Json::array()},
                        {"is_target_remote", false}}));
  EXPECT_EQ(d[1]["repo_name"], "b-api");
  EXPECT_EQ(d[1]["has_uncommitted_changes"], false) << "untracked files alone are no uncommitted change";
  EXPECT_EQ(d[1]["uncommitted_count"], 0);
  EXPECT_EQ(d[1]["untracked_count"], 2);
  EXPECT_EQ(d[1]["commits_ahead"], 0);
  EXPECT_EQ(d[1]["commits_behind"], 0);

  // The status fields sit flat in the order the client reads them.
  std::vector<std::string> keys;
  // The plain Json type sorts its keys, so the comparison above cannot see their order;
  // ordered_json keeps the order of the body.
  const auto ordered = nlohmann::ordered_json::parse(reply.body);
  for (const auto& [k, v] : ordered["data"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"repo_id", "repo_name", "commits_behind", "commits_ahead",
                                            "has_uncommitted_changes", "head_oid", "uncommitted_count",
                                            "untracked_count", "target_branch_name", "remote_commits_behind",
                                            "remote_commits_ahead", "merges", "is_rebase_in_progress",
                                            "conflict_op", "conflicted_files", "is_target_remote"}));
}

TEST_F(BranchStatus, GeneralProjectsAndReferenceRepositoriesAnswerNothing) {
  const auto t = task(project_of_type("general"));
  const fs::path never = tmp_.path() / "never-made";
  // The workspace row points at a directory that does not exist, so a route that made it would be
  // noticed below.
  const auto w = workspace(t, never.string());
  EXPECT_EQ(data(get("/api/task-attempts/" + w.to_string() + "/branch-status")), Json::array());
  EXPECT_FALSE(fs::exists(never)) << "a general project touches no directory";

  auto api = source("api");
  auto a = started(task(project()), {&api});
  // With its one repository turned into a reference, the workspace gives an empty list and no
  // error.
  sql("UPDATE workspace_repos SET worktree_status = 'reference' WHERE workspace_id = ?", a.id);
  EXPECT_EQ(data(status_of(a)), Json::array());
}

TEST_F(BranchStatus, RemoteTargetIsCountedAfterAFetchAndMissingBranchesAnswer404) {
  auto api = source("api");
  auto a = started_with_work(api);
  // After the push and the fetch the source repository knows origin/release but has no local
  // branch "release"; the missing-branch case below uses this.
  api.git.git({"push", "-q", "origin", "main:release"});
  api.git.git({"fetch", "-q", "origin"});
  // The remote moves on after the last fetch; only a fresh fetch sees it.
  const fs::path origin = tmp_.path() / "origins" / "api.git";
  // A second repository pushes one more commit to the origin, so origin/release in the source
  // repository is now one commit old.
  test::GitRepo other(tmp_.path() / "other");
  other.git({"fetch", "-q", origin.string(), "release:release"});
  other.git({"checkout", "-q", "release"});
  other.write("r.txt", "r");
  other.commit_all("release work");
  other.git({"push", "-q", origin.string(), "release:release"});

  set_target(a, api, "origin/release");
  auto s = only_status(a);
  EXPECT_EQ(s["is_target_remote"], true);
  EXPECT_EQ(s["target_branch_name"], "origin/release");
  EXPECT_EQ(s["commits_ahead"], 1);
  // The one commit behind is "release work". Counted on the stale remote-tracking branch it would
  // be 0.
  EXPECT_EQ(s["commits_behind"], 1);

  // The bare name does not match the remote-tracking branch origin/release, so it counts as
  // missing.
  set_target(a, api, "release");
  auto missing = status_of(a);
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(refusal(missing), "Branch 'release' not found. Try changing the target branch.");

  // The target is valid again, so the next failure can come from the workspace's own branch alone.
  set_target(a, api, "main");
  sql("UPDATE workspaces SET branch = 'gone' WHERE id = ?", a.id);
  auto no_branch = status_of(a);
  EXPECT_EQ(no_branch.status, 404u);
  EXPECT_EQ(refusal(no_branch), "Branch 'gone' not found. Try changing the target branch.");
}

TEST_F(BranchStatus, TheFirstFailingRepositoryAnswers) {
  auto one = source("r1"), two = source("r2"), three = source("r3");
  auto a = started(task(project()), {&one, &two, &three});
  // The targets are broken in the order r3, r2, while r1 stays valid. The answer names r2's
  // branch, so it follows the order of the repositories and not the order of these updates.
  set_target(a, three, "missing-in-three");
  set_target(a, two, "missing-in-two");
  auto r = status_of(a);
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(refusal(r), "Branch 'missing-in-two' not found. Try changing the target branch.");
}

TEST_F(BranchStatus, RebaseAndConflictState) {
  auto api = source("api");
  auto a = started_with_work(api);
  auto wt = a.worktree("api");
  test::run_git(wt.path(), {"rebase", "-q", "-i", "HEAD~1"}, {{"GIT_SEQUENCE_EDITOR", "sed -i 1s/^pick/edit/"}});
  auto paused = only_status(a);
  EXPECT_EQ(paused["is_rebase_in_progress"], true);
  EXPECT_EQ(paused["conflicted_files"], Json::array());
  EXPECT_EQ(paused["conflict_op"], nullptr);
  // Ends the rebase, so that the next state is a merge conflict and nothing else.
  wt.git({"rebase", "--continue"});

  wt.write("README.md", "ours\n");
  wt.commit_all("ours");
  // Main changes the same file as the worktree's last commit, which makes the merge stop on
  // README.md. The worktree sees the new main without a fetch, as it shares the source
  // repository's branches.
  api.git.write("README.md", "theirs\n");
  api.git.commit_all("theirs");
  // The conflict makes git exit with an error, which the helper throws; the unfinished merge stays
  // in the worktree for the route to find.
  EXPECT_ANY_THROW(wt.git({"merge", "-q", "main"}));
  auto conflicted = only_status(a);
  EXPECT_EQ(conflicted["is_rebase_in_progress"], false);
  EXPECT_EQ(conflicted["conflicted_files"], Json::array({"README.md"}));
  EXPECT_EQ(conflicted["conflict_op"], "merge");
  EXPECT_EQ(conflicted["has_uncommitted_changes"], true);
}

TEST_F(BranchStatus, UpstreamCountsOnlyWhileTheNewestMergeIsAnOpenPullRequest) {
  auto api = source("api"), web = source("web");
  auto a = started(task(project()), {&api, &web});
  auto wt = a.worktree("api");
  // Pushing with -u before the two commits sets the upstream at the starting point, so the branch
  // is later 2 ahead and 0 behind.
  wt.git({"push", "-q", "-u", "origin", a.branch});
  for (const auto* name : {"x.txt", "y.txt"}) {
    wt.write(name, "x");
    wt.commit_all(name);
  }

  // The older row is open and the newer one merged. A check for any open pull request would report
  // upstream counts here, but the newest row decides.
  const auto old_open = pr_row(a, api, "open", "2026-01-01 10:00:00.000");
  const auto newer_merged = pr_row(a, api, "merged", "2026-01-02 10:00:00.000");
  auto s = data(status_of(a));
  EXPECT_EQ(merge_ids(s[0]), (std::vector<std::string>{newer_merged.to_string(), old_open.to_string()}));
  EXPECT_EQ(s[0]["merges"][0]["type"], "pr");
  EXPECT_EQ(s[0]["remote_commits_ahead"], nullptr) << "an older open pull request does not count";
  EXPECT_EQ(s[1]["merges"], Json::array()) << "another repository's merges are its own";

  // Now the newest row is open, and the two commits made since the push appear as the upstream
  // difference.
  const auto newest_open = pr_row(a, api, "open", "2026-01-03 10:00:00.000");
  s = data(status_of(a));
  EXPECT_EQ(merge_ids(s[0]).front(), newest_open.to_string());
  EXPECT_EQ(s[0]["remote_commits_ahead"], 2);
  EXPECT_EQ(s[0]["remote_commits_behind"], 0);

  // Without an upstream the comparison gives nothing, and the route still answers.
  pr_row(a, web, "open", "2026-01-03 10:00:00.000");
  // The branch was not pushed from web, so it has no upstream there; its open pull request alone
  // yields no counts.
  EXPECT_EQ(data(status_of(a))[1]["remote_commits_ahead"], nullptr);

  // A direct merge has no pull request status. Once it is the newest row, the counts go back to
  // null although the open pull request's row is still there.
  const auto newest_direct = direct_row(a, api, "2026-01-04 10:00:00.000");
  s = data(status_of(a));
  EXPECT_EQ(merge_ids(s[0]).front(), newest_direct.to_string());
  EXPECT_EQ(s[0]["remote_commits_ahead"], nullptr);
  EXPECT_EQ(s[0]["remote_commits_behind"], nullptr);
}

TEST_F(BranchStatus, AMissingWorktreeIsMadeAgainFirst) {
  auto api = source("api");
  auto a = started_with_work(api);
  // Read before the directory is removed. The commit itself lives in the source repository, so the
  // new worktree can come back to it.
  const std::string head = a.worktree("api").head();
  // Removes the whole workspace directory, not just the worktree, so the route has to make both
  // again.
  fs::remove_all(a.dir);
  auto s = only_status(a);
  EXPECT_EQ(s["head_oid"], head);
  EXPECT_EQ(s["commits_ahead"], 1);
  // A fresh checkout of the branch has no changes.
  EXPECT_EQ(s["uncommitted_count"], 0);
  EXPECT_TRUE(fs::exists(a.dir / "api"));
}

}  // namespace
}  // namespace zq::server::routes::testing
