/*
 * Drives the rebase, continue and abort routes against git repositories set up by the fixture. The
 * tests check the HTTP answer and also what a request leaves behind: the target branch stored in
 * the database, the worktree's head and its status. A typical test starts an attempt, adds commits
 * to a source branch or the worktree, posts to a route and compares both sides. The helpers of the
 * test class build the request bodies and read the stored state.
 */
#include "server/routes/task_attempts/git_actions_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class Rebase : public GitActionsTest {
 protected:
  // Reads the link row directly instead of asking a route. A failed fetch gives an empty string,
  // which then fails the comparison with a branch name. The filter is the workspace alone, so this
  // suits attempts with one repository.
  std::string target_of(const Attempt& a) {
    auto t = db::fetch_one<std::string>(state_->db.pool(), "SELECT target_branch FROM workspace_repos WHERE workspace_id = ?",
                                        a.id);
    return t ? *t : "";
  }
  // An absent base is left out of the body rather than sent as null, which makes the route fall
  // back to the stored target.
  static Json rebase_body(const Source& s, std::optional<std::string> old_base, std::optional<std::string> new_base) {
    Json body = {{"repo_id", s.id.to_string()}};
    if (old_base) body["old_base_branch"] = *old_base;
    if (new_base) body["new_base_branch"] = *new_base;
    return body;
  }
  // Git answers this question through its exit status, which the helper turns into an exception.
  // Any other git failure, such as an unknown commit, therefore also reads as false.
  static bool is_ancestor(const test::GitRepo& repo, const std::string& ancestor) {
    try {
      repo.git({"merge-base", "--is-ancestor", ancestor, "HEAD"});
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
};

TEST_F(Rebase, OntoANewBaseMovesTheBranchAndStoresTheTarget) {
  auto api = source("api");
  auto a = started_with_work(api);
  auto wt = a.worktree("api");
  // Gives develop a commit that main lacks, so that landing on it shows in the ancestry checked
  // below.
  api.git.git({"checkout", "-q", "-b", "develop"});
  api.git.write("develop.txt", "d");
  api.git.commit_all("develop moves");
  api.git.git({"checkout", "-q", "main"});

  auto missing = post(a, "/rebase", rebase_body(api, std::nullopt, "nope"));
  EXPECT_EQ(refusal(missing), "Branch 'nope' does not exist in the repository");
  // The refusal comes before the database write, so the target is still the one the attempt
  // started with.
  EXPECT_EQ(target_of(a), "main");

  succeeded(post(a, "/rebase", rebase_body(api, "main", "develop")));
  EXPECT_EQ(target_of(a), "develop");
  // The branch now contains develop's tip, and the next check shows that its own commit was
  // replayed on top.
  EXPECT_TRUE(is_ancestor(wt, api.git.rev_parse("develop")));
  EXPECT_EQ(wt.git({"log", "-1", "--format=%s"}), "work\n");

  // Without bases: onto the stored target again, which stays.
  const std::string head = wt.head();
  succeeded(post(a, "/rebase", rebase_body(api, std::nullopt, std::nullopt)));
  EXPECT_EQ(target_of(a), "develop");
  // The branch already sits on develop, so nothing is replayed and even the commit id stays the
  // same.
  EXPECT_EQ(wt.head(), head);
}

TEST_F(Rebase, ConflictsAreListedThenContinuedOrAborted) {
  auto api = source("api");
  // Eleven files are one more than the ten the conflict message names, so the shortened list is
  // exercised while conflicted_files still carries all eleven.
  for (int i = 0; i < 11; ++i) api.git.write("f" + std::to_string(i) + ".txt", "base\n");
  api.git.commit_all("eleven files");
  // Started after the base files are committed, so both sides change the same lines and every file
  // conflicts.
  auto a = started(task(project()), {&api});
  auto wt = a.worktree("api");
  for (int i = 0; i < 11; ++i) wt.write("f" + std::to_string(i) + ".txt", "ours\n");
  wt.commit_all("ours");
  const std::string ours = wt.head();
  api.git.git({"checkout", "-q", "-b", "other"});
  for (int i = 0; i < 11; ++i) api.git.write("f" + std::to_string(i) + ".txt", "theirs\n");
  api.git.commit_all("theirs");
  api.git.git({"checkout", "-q", "main"});

  auto conflict = error_data(post(a, "/rebase", rebase_body(api, std::nullopt, "other")));
  EXPECT_EQ(conflict["type"], "merge_conflicts");
  EXPECT_EQ(conflict["op"], "rebase");
  EXPECT_EQ(conflict["target_branch"], "other");
  EXPECT_EQ(conflict["conflicted_files"].size(), 11u) << conflict;
  const std::string message = conflict["message"];
  EXPECT_TRUE(message.starts_with("Rebase encountered merge conflicts while rebasing '")) << message;
  EXPECT_NE(message.find("' onto 'other'. Conflicted files (showing 10 of 11): "), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(". Resolve conflicts and then continue or abort.")) << message;
  // Ten names joined by commas give nine commas; the count also relies on the rest of the message
  // having none.
  EXPECT_EQ(std::count(message.begin(), message.end(), ','), 9) << message;
  EXPECT_EQ(target_of(a), "other") << "the new base stays stored";

  // The files are still unmerged, so git refuses to continue and its failure comes back as a 400.
  auto unresolved = post(a, "/rebase/continue", repo_body(api));
  EXPECT_EQ(unresolved.status, 400u);
  EXPECT_TRUE(refusal(unresolved).starts_with("git rebase --continue failed: ")) << unresolved.body;

  succeeded(post(a, "/conflicts/abort", repo_body(api)));
  // The abort puts the branch back on the commit it had before the rebase, with no changes left in
  // the worktree.
  EXPECT_EQ(wt.head(), ours);
  EXPECT_EQ(wt.git({"status", "--porcelain"}), "");
  EXPECT_EQ(target_of(a), "other") << "an abort does not restore the old target";

  // Nothing in progress: abort succeeds, continue fails.
  succeeded(post(a, "/conflicts/abort", repo_body(api)));
  auto idle = post(a, "/rebase/continue", repo_body(api));
  EXPECT_EQ(idle.status, 400u);
  EXPECT_NE(refusal(idle).find("No rebase in progress"), std::string::npos) << idle.body;
}

TEST_F(Rebase, ARebaseAlreadyRunningIsReportedAndResolvedConflictsContinue) {
  auto api = source("api");
  auto a = started_with_work(api);
  auto wt = a.worktree("api");
  // Stopped at an "edit" step: in progress with a clean worktree.
  test::run_git(wt.path(), {"rebase", "-q", "-i", "HEAD~1"}, {{"GIT_SEQUENCE_EDITOR", "sed -i 1s/^pick/edit/"}});

  // The whole object is compared, so the answer must hold nothing besides its type.
  EXPECT_EQ(error_data(post(a, "/rebase", rebase_body(api, std::nullopt, std::nullopt))),
            (Json{{"type", "rebase_in_progress"}}));
  succeeded(post(a, "/rebase/continue", repo_body(api)));
  // A linked worktree keeps its rebase state outside its own directory, so git is asked for the
  // path. That directory exists only while a rebase is in progress.
  fs::path state = wt.git({"rev-parse", "--git-path", "rebase-merge"});
  // Drops the newline git prints after the path.
  state = fs::path(state.string().substr(0, state.string().size() - 1));
  // Git may print a path relative to the directory it ran in, hence the join with the worktree's
  // path.
  EXPECT_FALSE(fs::exists(state.is_absolute() ? state : wt.path() / state)) << state;
  EXPECT_EQ(wt.git({"log", "-1", "--format=%s"}), "work\n");
  succeeded(post(a, "/rebase", rebase_body(api, std::nullopt, std::nullopt)));
}

TEST_F(Rebase, BranchNamesThatReadAsOptionsNeverReachGit) {
  auto api = source("api");
  auto a = started_with_work(api);
  auto wt = a.worktree("api");
  const std::string head = wt.head();

  // Git reads a leading "--" as an option, and --exec on a rebase runs a command. Here that
  // command would create a file named marker, which serves as the trace to look for.
  auto as_new_base = post(a, "/rebase", rebase_body(api, std::nullopt, "--exec=touch marker"));
  EXPECT_EQ(refusal(as_new_base), "Branch '--exec=touch marker' does not exist in the repository");
  // The new base exists, so the request gets past the branch check and the old base is what must
  // stop it.
  auto as_old_base = post(a, "/rebase", rebase_body(api, "--exec=touch marker", "main"));
  EXPECT_NE(as_old_base.status, 200u) << as_old_base.body;
  // The command could have run in any of these directories, so all three are searched.
  for (const auto& dir : {wt.path(), api.git.path(), fs::current_path()})
    EXPECT_FALSE(fs::exists(dir / "marker")) << dir;
  EXPECT_EQ(wt.head(), head);
  EXPECT_EQ(wt.git({"status", "--porcelain"}), "");
}

TEST_F(Rebase, ContinueAndAbortNeedAKnownRepository) {
  auto api = source("api");
  auto a = started(task(project()), {&api});
  // The id is freshly made and matches no row. Rebase looks through the workspace's link and the
  // other two by id alone, yet all must give the same answer.
  for (const char* route : {"/rebase/continue", "/conflicts/abort", "/rebase"}) {
    auto r = post(a, route, Json{{"repo_id", utils::Uuid::new_v4().to_string()}});
    EXPECT_EQ(r.status, 404u) << route;
    EXPECT_EQ(refusal(r), "Repository not found.") << route;
  }
}

}  // namespace
}  // namespace zq::server::routes::testing
