/*
 * Drives GitHubProvider end to end, with FakeCli answering the gh commands and block_on running
 * each coroutine to its result. Tests look at three things: the returned value or error, the
 * recorded gh runs, and log lines, which reveal retries. Where an operation takes a remote URL, a
 * reply to gh repo view has to be registered as well, since the lookup runs before the command
 * under test.
 */
#include "services/attempts/git_host/github/github_provider.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/fake_cli/fake_cli.h"
#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"

namespace zq::services::git_host {
namespace {

using test::FakeCli;
using test::FakeCliReply;
using K = GitHostError::Kind;
using Args = std::vector<std::string>;

const char* kRepoView = R"({"owner":{"login":"o"},"name":"r","url":"https://github.com/o/r"})";
const char* kGitHubRemote = "https://github.com/o/r.git";

// Only the base delay is shortened, to a millisecond, so the retry tests finish quickly while the
// number of attempts stays that of the default policy.
GitHubProvider fast_github() {
  RetryPolicy policy;
  policy.base_delay = Seconds(0.001);
  return GitHubProvider(policy);
}

TEST(GitHubProvider, MissingGhFailsAtOnceWithoutRetrying) {
  FakeCli fake({"az"});
  test::LogCapture log;
  auto prs = utils::block_on(fast_github().list_open_prs(fake.dir(), kGitHubRemote));
  EXPECT_EQ(prs.error(), GitHostError::cli_not_installed(ProviderKind::git_hub));
  auto status = utils::block_on(fast_github().get_pr_status("https://github.com/o/r/pull/1"));
  EXPECT_EQ(status.error().message(), "GitHub CLI is not installed or not available in PATH");
  // A missing gh cannot be cured by waiting, so neither the lookup nor the direct pr view may log
  // a retry.
  EXPECT_EQ(log.count("retrying"), 0);
}

TEST(GitHubProvider, RetriesAFailingCommandThenSucceeds) {
  FakeCli fake;
  fake.on("gh", {"repo", "view"}, {FakeCliReply{kRepoView}});
  // The replies are used in order: exit status 1, then a successful exit with output that is not
  // JSON, then a valid list. Both kinds of failure must lead to another attempt.
  fake.on("gh", {"pr", "list"},
          {FakeCliReply{"", "", 1}, FakeCliReply{"not json"},
           FakeCliReply{R"([{"number":3,"url":"u","headRefName":"h","baseRefName":"main"}])"}});
  test::LogCapture log;
  auto prs = utils::block_on(fast_github().list_open_prs(fake.dir(), kGitHubRemote));
  ASSERT_TRUE(prs) << prs.error().message();
  // The reply has no title, which is read as an empty string and not as an error.
  EXPECT_EQ(*prs, (std::vector<OpenPrInfo>{{3, "u", "", "h", "main"}}));
  EXPECT_EQ(fake.runs().size(), 4u);  // one lookup, three attempts
  // Three attempts have two waits between them, so two retry lines are expected.
  EXPECT_EQ(log.count("GitHub API call failed, retrying after"), 2);
  EXPECT_EQ(log.count("Pull request error: "), 1);
}

TEST(GitHubProvider, RepositoryLookupIsNotRetried) {
  FakeCli fake;
  fake.on("gh", {"repo", "view"}, {FakeCliReply{"", "boom", 1}});
  auto prs = utils::block_on(fast_github().list_open_prs(fake.dir(), kGitHubRemote));
  EXPECT_EQ(prs.error(), GitHostError(K::PullRequest, "boom"));
  // The single run is the lookup itself: it is not repeated, and gh pr list is never reached.
  EXPECT_EQ(fake.runs().size(), 1u);
}

TEST(GitHubProvider, PersistentFailureMakesFourAttempts) {
  FakeCli fake;
  // One registered reply answers all the attempts, so the failure persists: the first try plus
  // three retries make four runs.
  fake.on("gh", {"pr", "view"}, {FakeCliReply{"", "HTTP 502", 1}});
  auto status = utils::block_on(fast_github().get_pr_status("https://github.com/o/r/pull/1"));
  EXPECT_EQ(status.error(), GitHostError(K::PullRequest, "HTTP 502"));
  EXPECT_EQ(fake.runs().size(), 4u);
}

// Expected order is review 2 from December, then G2 and review 1 at the same second with the
// general one first, then G1. G1 has no time of its own and is given the time of the fetch, which
// places it last.
TEST(GitHubProvider, CommentsMergeGeneralFirstAtEqualTimesAndUndatedLast) {
  FakeCli fake;
  fake.on("gh", {"repo", "view"}, {FakeCliReply{kRepoView}});
  fake.on("gh", {"pr", "view"},
          {FakeCliReply{R"({"comments":[{"id":"G1","createdAt":null},
                                        {"id":"G2","createdAt":"2026-01-01T00:00:01Z"}]})"}});
  fake.on("gh", {"api"},
          {FakeCliReply{R"([{"id":1,"created_at":"2026-01-01T00:00:01Z"},{"id":2,"created_at":"2025-12-31T00:00:00Z"}])"}});
  auto comments = utils::block_on(fast_github().get_pr_comments(fake.dir(), kGitHubRemote, 8));
  ASSERT_TRUE(comments) << comments.error().message();
  ASSERT_EQ(comments->size(), 4u);
  EXPECT_EQ(std::get<PrReviewComment>((*comments)[0].value).id, 2);
  EXPECT_EQ(std::get<PrComment>((*comments)[1].value).id, "G2");
  EXPECT_EQ(std::get<PrReviewComment>((*comments)[2].value).id, 1);
  EXPECT_EQ(std::get<PrComment>((*comments)[3].value).id, "G1");
}

// The two error texts differ so that the result shows which fetch was reported. The 403 in the
// text also turns the kind into InsufficientPermissions.
TEST(GitHubProvider, BothCommentFetchesFailingReportsTheGeneralOne) {
  FakeCli fake;
  fake.on("gh", {"repo", "view"}, {FakeCliReply{kRepoView}});
  fake.on("gh", {"pr", "view"}, {FakeCliReply{"", "HTTP 403 general", 1}});
  fake.on("gh", {"api"}, {FakeCliReply{"", "HTTP 404 review", 1}});
  auto comments = utils::block_on(fast_github().get_pr_comments(fake.dir(), kGitHubRemote, 8));
  EXPECT_EQ(comments.error(), GitHostError(K::InsufficientPermissions, "HTTP 403 general"));
}

TEST(GitHubProvider, CreateNamesTheForkOwnerAndPassesTheBodyThroughAPrivateFile) {
  FakeCli fake;
  fake.on("gh", {"repo", "view", kGitHubRemote}, {FakeCliReply{kRepoView}});
  fake.on("gh", {"repo", "view", "https://github.com/fork/r"},
          {FakeCliReply{R"({"owner":{"login":"fork"},"name":"r","url":"https://github.com/fork/r"})"}});
  // A different address that resolves to the same owner o, so the head branch must stay without a
  // prefix.
  fake.on("gh", {"repo", "view", "https://github.com/o/r-mirror"}, {FakeCliReply{kRepoView}});
  fake.on("gh", {"pr", "create"}, {FakeCliReply{"https://github.com/o/r/pull/41\n"}});
  const std::tuple<std::optional<std::string>, std::string> cases[] = {
      {"https://github.com/fork/r", "fork:-feat"},
      {"https://github.com/o/r-mirror", "-feat"},
      {std::nullopt, "-feat"},
  };
  test::LogCapture log;
  for (const auto& [head_repo, head_arg] : cases) {
    // Title and branch look like flags and the body starts with @; all three must reach gh as
    // plain values.
    const CreatePrRequest request{"--title", "@/etc/passwd body", "-feat", "main", true, head_repo};
    auto pr = utils::block_on(fast_github().create_pr(fake.dir(), kGitHubRemote, request));
    ASSERT_TRUE(pr) << pr.error().message();
    EXPECT_EQ(*pr, (PullRequestInfo{41, "https://github.com/o/r/pull/41", MergeStatus::open, {}, {}}));
    // The lookups come first, so the create command is the last recorded run.
    const auto run = fake.runs().back();
    // Guards the index below: the body file's path is argument 11, and it has to be read from the
    // run because its directory name is random.
    ASSERT_EQ(run.args.size(), 13u);
    const std::string body_file = run.args[11];
    EXPECT_EQ(run.args, (Args{"pr", "create", "--repo", "github.com/o/r", "--head", head_arg, "--base", "main",
                              "--title", "--title", "--body-file", body_file, "--draft"}));
    // Content and mode were recorded while the command ran; by the time create_pr returns the file
    // is already gone, as the last check of the loop confirms.
    EXPECT_EQ(run.files.at(body_file), "@/etc/passwd body");
    EXPECT_EQ(run.modes.at(body_file), 0600);
    EXPECT_EQ(run.cwd, fake.dir().string());
    EXPECT_FALSE(std::filesystem::exists(body_file));
  }
  // The log covers all three cases, and just the first has a head owner that differs from the
  // target's.
  EXPECT_EQ(log.count("Created GitHub PR #41 for branch fork:-feat"), 1);
}

}  // namespace
}  // namespace zq::services::git_host
