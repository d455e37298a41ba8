/*
 * Drives the Azure provider against a fake az whose replies are scripted per subcommand, then
 * checks the result together with the number of processes started. That count is what tells a
 * refusal, a retried failure and a final failure apart.
 */
#include "services/attempts/git_host/azure/azure_provider.h"

#include <gtest/gtest.h>

#include "tests/support/fake_cli/fake_cli.h"
#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"

namespace zq::services::git_host {
namespace {

using test::FakeCli;
using test::FakeCliReply;
using K = GitHostError::Kind;

const char* kAzureRemote = "https://dev.azure.com/org/P/_git/R";
// The remoteUrl has a user part that kAzureRemote lacks, and the look-up is still expected to
// succeed.
const char* kAzureRepos = R"([{"id":"r1","name":"R","project":{"id":"p1","name":"P"},"remoteUrl":"https://org@dev.azure.com/org/P/_git/R"}])";

// A base delay of one millisecond keeps the retries quick; it is also why the expected log text
// reads 0.00s.
AzureDevOpsProvider fast_azure() {
  RetryPolicy policy;
  policy.base_delay = Seconds(0.001);
  return AzureDevOpsProvider(policy);
}

TEST(AzureDevOpsProvider, RefusalsRunNothing) {
  FakeCli fake;
  auto open = utils::block_on(fast_azure().list_open_prs(fake.dir(), kAzureRemote));
  EXPECT_EQ(open.error(), GitHostError::unsupported_provider());
  const CreatePrRequest fork{"t", std::nullopt, "feat", "main", std::nullopt, "https://dev.azure.com/org/P/_git/Fork"};
  auto created = utils::block_on(fast_azure().create_pr(fake.dir(), kAzureRemote, fork));
  EXPECT_EQ(created.error(), GitHostError(K::PullRequest, "Cross-fork pull requests are not supported for Azure DevOps"));
  EXPECT_TRUE(fake.runs().empty());
}

// Three runs: one repos list, one failed create, one successful create. The text TF400898 contains
// neither 403 nor 404, so it maps to PullRequest, which is retryable.
TEST(AzureDevOpsProvider, CreatesAfterLookingTheRepositoryUp) {
  FakeCli fake;
  fake.on("az", {"repos", "list"}, {FakeCliReply{kAzureRepos}});
  fake.on("az", {"repos", "pr", "create"}, {FakeCliReply{"", "TF400898: internal error", 1}, FakeCliReply{R"({"pullRequestId":11})"}});
  test::LogCapture log;
  const CreatePrRequest same{"t", "d", "feat", "main", std::nullopt, kAzureRemote};
  auto created = utils::block_on(fast_azure().create_pr(fake.dir(), kAzureRemote, same));
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->number, 11);
  EXPECT_EQ(fake.runs().size(), 3u);
  EXPECT_EQ(log.count("Azure DevOps API call failed, retrying after 0.00s: Pull request error: TF400898"), 1);
  EXPECT_EQ(log.count("Created Azure DevOps PR #11 for branch feat"), 1);
}

// The login failure ends after two runs, the look-up and one listing, because AuthFailed is not
// retryable. The second half uses a URL whose id is not a number, so the count stays at two.
TEST(AzureDevOpsProvider, FailuresConvertAndOnlyTransientOnesRepeat) {
  FakeCli fake;
  fake.on("az", {"repos", "list"}, {FakeCliReply{kAzureRepos}});
  fake.on("az", {"repos", "pr", "list"}, {FakeCliReply{"", "Please run 'az login' to setup account.", 1}});
  auto listed = utils::block_on(fast_azure().list_prs_for_branch(fake.dir(), kAzureRemote, "feat"));
  EXPECT_EQ(listed.error(), GitHostError(K::AuthFailed, "Please run 'az login' to setup account."));
  EXPECT_EQ(fake.runs().size(), 2u);

  auto status = utils::block_on(fast_azure().get_pr_status("https://dev.azure.com/org/P/_git/R/pullrequest/x"));
  EXPECT_EQ(status.error().kind(), K::UnexpectedOutput);
  EXPECT_EQ(fake.runs().size(), 2u);  // four attempts, none of which starts az
}

// az cannot be found here, so get_repo_info fails first and its error is passed through with the
// provider's name in the message.
TEST(AzureDevOpsProvider, MissingAzIsReportedForItsProvider) {
  FakeCli fake({"gh"});
  auto comments = utils::block_on(fast_azure().get_pr_comments(fake.dir(), kAzureRemote, 1));
  EXPECT_EQ(comments.error().message(), "Azure DevOps CLI is not installed or not available in PATH");
}

}  // namespace
}  // namespace zq::services::git_host
