#include <gtest/gtest.h>

#include <algorithm>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

using Kind = GitServiceError::Kind;

class ServiceBranches : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  GitService svc;
};

TEST_F(ServiceBranches, UnbornAndDetachedHead) {
  auto unborn = svc.get_head_info(repo.path());
  ASSERT_FALSE(unborn);
  EXPECT_EQ(unborn.error().kind, Kind::UnbornBranch);
  EXPECT_EQ(unborn.error().to_string(),
            "Repository has unborn branch (HEAD points to non-existent ref): " + repo.path().string());
  EXPECT_TRUE(svc.get_all_branches(repo.path())->empty());

  std::string first = repo.commit_all("one");
  repo.commit_all("two");
  repo.git({"checkout", "-q", "--detach", first});
  auto head = svc.get_head_info(repo.path());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->branch, "HEAD");
  EXPECT_EQ(head->oid, first);
  auto branches = svc.get_all_branches(repo.path());
  ASSERT_TRUE(branches);
  EXPECT_TRUE(std::ranges::none_of(*branches, &GitBranch::is_current));
}

TEST_F(ServiceBranches, ListingPutsCurrentFirstThenNewestAndSkipsRemoteHead) {
  repo.git({"commit", "-q", "--allow-empty", "-m", "old", "--date=2001-01-01T00:00:00"});
  repo.git({"-c", "core.hooksPath=/dev/null", "commit", "-q", "--allow-empty", "-m", "a"});
  repo.add_origin(tmp / "origin.git");
  repo.git({"remote", "set-head", "origin", "main"});
  // "current" is the oldest branch but is checked out; two branches share a tip.
  repo.git({"branch", "twin-b"});
  repo.git({"branch", "twin-a"});
  std::string old_id = repo.rev_parse("HEAD~1");
  repo.git({"update-ref", "refs/heads/current", old_id});
  repo.git({"-c", "advice.detachedHead=false", "checkout", "-q", "current"});
  auto branches = svc.get_all_branches(repo.path());
  ASSERT_TRUE(branches) << branches.error().to_string();
  std::vector<std::string> names;
  for (const auto& b : *branches) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"current", "main", "twin-a", "twin-b", "origin/main"}));
  EXPECT_TRUE((*branches)[0].is_current);
  EXPECT_TRUE(branches->back().is_remote);
  auto via_cli = svc.get_all_branches_via_cli(repo.path());
  ASSERT_TRUE(via_cli);
  EXPECT_EQ(via_cli->front().name, "current");
}

TEST_F(ServiceBranches, LocalBranchWinsOverRemoteTrackingOfTheSameName) {
  repo.commit_all("one");
  repo.add_origin(tmp / "origin.git");
  EXPECT_EQ(svc.find_branch_type(repo.path(), "origin/main").value(), BranchType::Remote);
  repo.git({"branch", "origin/main"});
  EXPECT_EQ(svc.find_branch_type(repo.path(), "origin/main").value(), BranchType::Local);
  EXPECT_EQ(svc.find_branch_type(repo.path(), "nope").error().to_string(), "Branch not found: nope");
  EXPECT_FALSE(svc.check_branch_exists(repo.path(), "nope"));
  EXPECT_EQ(svc.get_branch_oid(repo.path(), "main").value(), repo.head());
}

TEST_F(ServiceBranches, RenameMovesHeadOnlyWhenItNamedTheOldBranch) {
  repo.commit_all("one");
  repo.git({"branch", "side"});
  ASSERT_TRUE(svc.rename_local_branch(repo.path(), "side", "side2"));
  EXPECT_EQ(svc.get_current_branch(repo.path()).value(), "main");
  ASSERT_TRUE(svc.rename_local_branch(repo.path(), "main", "trunk"));
  EXPECT_EQ(svc.get_current_branch(repo.path()).value(), "trunk");

  auto clash = svc.rename_local_branch(repo.path(), "side2", "trunk");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind, Kind::Git);
  EXPECT_TRUE(svc.check_branch_exists(repo.path(), "side2"));
  EXPECT_EQ(svc.rename_local_branch(repo.path(), "ghost", "x").error().kind, Kind::BranchNotFound);
}

TEST_F(ServiceBranches, RenameOntoANameThatCannotBeMadeKeepsTheBranch) {
  repo.commit_all("one");
  repo.git({"checkout", "-q", "-b", "work"});
  repo.write("w.txt", "w");
  const std::string tip = repo.commit_all("work");
  repo.git({"branch", "feat"});
  auto failed = svc.rename_local_branch(repo.path(), "work", "feat/x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(svc.get_branch_oid(repo.path(), "work").value_or(""), tip);
  EXPECT_EQ(svc.get_current_branch(repo.path()).value_or(""), "work");
  EXPECT_FALSE(svc.check_branch_exists(repo.path(), "feat/x"));
}

TEST_F(ServiceBranches, OpensRepositoriesThatUseWorktreeConfig) {
  repo.commit_all("one");
  repo.git({"config", "core.repositoryformatversion", "1"});
  repo.git({"config", "extensions.worktreeConfig", "true"});
  EXPECT_TRUE(svc.get_head_info(repo.path()));
}

TEST_F(ServiceBranches, NotARepositoryIsAGitError) {
  auto r = svc.get_head_info(tmp / "nowhere");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Git);
}

}  // namespace
}  // namespace zq::git
