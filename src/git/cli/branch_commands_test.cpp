#include <gtest/gtest.h>

#include <algorithm>

#include "git/cli/git_cli.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

using CliKind = GitCliError::Kind;

class BranchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("f.txt", "1\n");
    repo.commit_all("init");
    repo.add_origin(tmp / "origin.git");
  }
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  GitCli cli;
};

TEST_F(BranchCli, PushFetchAndRemoteBranchChecks) {
  repo.git({"checkout", "-q", "-b", "task"});
  repo.write("t.txt", "t\n");
  repo.commit_all("task");
  EXPECT_FALSE(*cli.check_remote_branch_exists(repo.path(), "origin", "task"));
  ASSERT_TRUE(cli.push(repo.path(), "origin", "task", false));
  EXPECT_TRUE(*cli.check_remote_branch_exists(repo.path(), "origin", "task"));

  // Someone else moves the remote branch: a plain push is rejected, a forced one wins.
  test::GitRepo other(tmp / "other");
  other.git({"fetch", "-q", (tmp / "origin.git").string(), "task:task"});
  other.git({"checkout", "-q", "task"});
  other.write("o.txt", "o\n");
  other.commit_all("other");
  other.git({"push", "-q", (tmp / "origin.git").string(), "task"});
  repo.write("t.txt", "t2\n");
  repo.commit_all("mine");
  auto rejected = cli.push(repo.path(), "origin", "task", false);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().kind, CliKind::PushRejected);
  ASSERT_TRUE(cli.push(repo.path(), "origin", "task", true));

  ASSERT_TRUE(cli.fetch_with_refspec(repo.path(), "origin", "+refs/heads/task:refs/remotes/origin/task"));
  EXPECT_EQ(repo.rev_parse("origin/task"), repo.head());
}

TEST_F(BranchCli, OptionLikeNamesNeverReachGit) {
  for (auto r : {cli.push(repo.path(), "origin", "--upload-pack=x", false),
                 cli.push(repo.path(), "--receive-pack=touch pwned", "main", false),
                 cli.fetch_with_refspec(repo.path(), "-oProxyCommand=touch pwned", "main"),
                 cli.delete_branch(repo.path(), "-D"), cli.update_ref(repo.path(), "--stdin", "HEAD")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind("refusing invalid", 0), 0u) << r.error().message;
  }
  EXPECT_FALSE(cli.check_remote_branch_exists(repo.path(), "origin", "--upload-pack=x"));
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "pwned"));
}

TEST_F(BranchCli, RemoteUrlsComeBackWithoutCredentials) {
  repo.git({"remote", "add", "hosted", "https://user:s3cret@example.invalid/o/r.git"});
  auto remotes = cli.list_remotes(repo.path());
  ASSERT_TRUE(remotes);
  ASSERT_EQ(remotes->size(), 2u);
  EXPECT_EQ((*remotes)[0].url, "https://example.invalid/o/r.git");
  EXPECT_EQ(cli.get_remote_url(repo.path(), "hosted").value_or(""), "https://example.invalid/o/r.git");
  auto failed = cli.fetch_with_refspec(repo.path(), "hosted", "main");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.find("s3cret"), std::string::npos);
}

TEST_F(BranchCli, BranchesMergeBaseUpdateRefAndDelete) {
  std::string base = repo.head();
  repo.git({"branch", "side"});
  repo.write("f.txt", "2\n");
  repo.commit_all("main moves");
  EXPECT_EQ(cli.merge_base(repo.path(), "main", "side").value_or(""), base);
  auto branches = cli.list_all_branches(repo.path());
  ASSERT_TRUE(branches);
  ASSERT_EQ(branches->size(), 3u);  // main, side, origin/main; origin/HEAD is skipped
  EXPECT_EQ((*branches)[0].name, "main");
  EXPECT_TRUE((*branches)[0].is_current);
  EXPECT_EQ(std::ranges::count_if(*branches, [](const CliBranch& b) { return b.is_current; }), 1);
  ASSERT_TRUE(cli.update_ref(repo.path(), "refs/heads/side", repo.head()));
  EXPECT_EQ(repo.rev_parse("side"), repo.head());
  ASSERT_TRUE(cli.delete_branch(repo.path(), "side"));
  EXPECT_ANY_THROW(repo.rev_parse("side"));
}

}  // namespace
}  // namespace zq::git
