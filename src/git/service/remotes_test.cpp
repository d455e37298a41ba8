/*
 * Runs the service's remote lookups and ahead/behind counts against real repositories in a
 * temporary directory. The tests set up remotes, config and upstreams with git commands, then
 * compare what GitService reports; a second repository plays the other user who pushes.
 */
#include <gtest/gtest.h>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

using Kind = GitServiceError::Kind;

// tmp is declared before repo because repo's path is built from it; members are destroyed in
// reverse order, so the directory goes last.
class ServiceRemotes : public ::testing::Test {
 protected:
  void SetUp() override { repo.commit_all("init"); }
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  GitService svc;
};

// Walks through the fallback order: no remote is an error, then the first listed one, then a push
// default, which counts only while it names a listed remote. The first URL also shows that user
// information is dropped.
TEST_F(ServiceRemotes, DefaultRemoteRule) {
  auto none = svc.resolve_remote_for_branch(repo.path(), "main");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "Invalid repository: No remotes configured");

  repo.git({"remote", "add", "first", "https://u:pw@example.invalid/first.git"});
  repo.git({"remote", "add", "second", "/srv/second.git"});
  EXPECT_EQ(svc.resolve_remote_for_branch(repo.path(), "main").value(),
            (GitRemote{"first", "https://example.invalid/first.git"}));
  repo.git({"config", "remote.pushDefault", "second"});
  EXPECT_EQ(svc.get_default_remote(repo.path())->name, "second");
  repo.git({"config", "remote.pushDefault", "unlisted"});
  EXPECT_EQ(svc.get_default_remote(repo.path())->name, "first");
  EXPECT_EQ(svc.list_remotes(repo.path())->size(), 2u);
}

TEST_F(ServiceRemotes, RemoteOfARemoteTrackingBranch) {
  repo.add_origin(tmp / "origin.git");
  repo.git({"remote", "add", "zzz", "/srv/zzz.git"});
  EXPECT_EQ(svc.resolve_remote_for_branch(repo.path(), "origin/main")->name, "origin");
  EXPECT_EQ(svc.resolve_remote_for_branch(repo.path(), "main")->name, "origin");  // first listed
}

TEST_F(ServiceRemotes, RemoteStatusCountsTipsAsTheyAreAfterTheFetch) {
  repo.add_origin(tmp / "origin.git");
  repo.git({"branch", "-u", "origin/main"});
  repo.write("mine.txt", "m\n");
  repo.commit_all("local only");

  // Another clone pushes two commits; this repository has not fetched them yet.
  test::GitRepo other(tmp / "other");
  // Pulling first gives both repositories a shared history, so the push below is a fast-forward.
  other.git({"pull", "-q", (tmp / "origin.git").string(), "main"});
  other.commit_all("theirs 1");
  other.commit_all("theirs 2");
  other.git({"push", "-q", (tmp / "origin.git").string(), "main"});

  // Before the fetch origin/main still stands at the first commit, which would count as 1 ahead
  // and 0 behind.
  auto status = svc.get_remote_branch_status(repo.path(), "main", std::nullopt);
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ(*status, (BranchStatus{1, 2}));
  EXPECT_EQ(svc.get_remote_branch_status(repo.path(), "main", "origin/main").value(), (BranchStatus{1, 2}));
  // This call does not fetch; it gives the same counts because the calls above already updated
  // origin/main.
  EXPECT_EQ(svc.get_branch_status(repo.path(), "main", "origin/main").value(), (BranchStatus{1, 2}));
}

// The repository has a main branch but no upstream for it, so the call stops before any fetch.
TEST_F(ServiceRemotes, RemoteStatusWithoutUpstreamIsAGitError) {
  auto r = svc.get_remote_branch_status(repo.path(), "main", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Git);
}

}  // namespace
}  // namespace zq::git
