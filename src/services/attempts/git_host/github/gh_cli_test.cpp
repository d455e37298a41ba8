/*
 * Checks the command lines GhCli builds and how it reads gh's output, exit status and error text.
 * Most tests set up a FakeCli, register replies under the leading arguments of a gh command, call
 * a GhCli method, then compare the returned record or the recorded runs. A reply has to be
 * registered before the call that consumes it. The text helpers parse_pr_create_text and url_host
 * start no process, so they are tested without a fake.
 */
#include "services/attempts/git_host/github/gh_cli.h"

#include <gtest/gtest.h>

#include "tests/support/fake_cli/fake_cli.h"

namespace zq::services::git_host {
namespace {

using test::FakeCli;
using test::FakeCliReply;
using Args = std::vector<std::string>;

// When several addresses are printed the last one wins: the third case prints pull/1 and then
// pull/2, and pull/2 is returned. Surrounding punctuation such as a final dot, a semicolon or
// angle brackets is not part of the address.
TEST(GhCli, CreateOutputYieldsTheLastPullRequestAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"Creating pull request\nhttps://github.com/o/r/pull/12.\n", "https://github.com/o/r/pull/12"},
      {"see <https://github.com/o/r/pull/7>", "https://github.com/o/r/pull/7"},
      {"https://github.com/o/r/pull/1\nhttps://github.com/o/r/pull/2;\nWarning: done\n", "https://github.com/o/r/pull/2"},
  };
  for (const auto& [out, url] : cases) {
    auto pr = GhCli::parse_pr_create_text(out);
    ASSERT_TRUE(pr) << out;
    EXPECT_EQ(pr->url, url);
    // The expected number is whatever follows the last slash, so .../pull/12 gives 12.
    EXPECT_EQ(pr->number, std::stoll(std::string(url).substr(std::string(url).rfind('/') + 1)));
    EXPECT_EQ(pr->status, MergeStatus::open);
  }
  // An address with an empty number and output with no address at all are both UnexpectedOutput,
  // but their texts differ and each quotes what gh printed.
  EXPECT_EQ(GhCli::parse_pr_create_text("https://github.com/o/r/pull/").error(),
            (CliError{CliError::Kind::UnexpectedOutput,
                      "Failed to parse PR number from URL 'https://github.com/o/r/pull/': cannot parse integer from empty string"}));
  EXPECT_EQ(GhCli::parse_pr_create_text("nothing here").error(),
            (CliError{CliError::Kind::UnexpectedOutput,
                      "gh pr create did not return a pull request URL; raw output: nothing here"}));
}

TEST(GhCli, UrlHostIgnoresUserAndPort) {
  EXPECT_EQ(url_host("https://u:p@GHE.example.com:8443/o/r"), "ghe.example.com");
  EXPECT_EQ(url_host("github.com/o/r"), std::nullopt);
  EXPECT_EQ(url_host("https:///o/r"), std::nullopt);
}

// Exit status 4 means AuthFailed even with empty error output. For status 1 the error text
// decides, matched without regard to case and reported with its outer whitespace trimmed; with no
// hint in it the result is CommandFailed.
TEST(GhCli, ExitStatusAndErrorOutputDecideTheFailure) {
  FakeCli fake;
  const std::tuple<int, const char*, CliError> cases[] = {
      {4, "", CliError{CliError::Kind::AuthFailed, ""}},
      {1, "  To get started run: GH AUTH LOGIN \n", CliError{CliError::Kind::AuthFailed, "To get started run: GH AUTH LOGIN"}},
      {1, "HTTP 401: Bad credentials", CliError{CliError::Kind::AuthFailed, "HTTP 401: Bad credentials"}},
      {1, "", CliError{CliError::Kind::CommandFailed, ""}},
  };
  int i = 0;
  for (const auto& [code, err, expected] : cases) {
    // A separate address per case keeps a reply registered for one case from answering another.
    const std::string url = "https://github.com/o/r/pull/" + std::to_string(++i);
    fake.on("gh", {"pr", "view", url}, {FakeCliReply{"{}", err, code}});
    EXPECT_EQ(GhCli().view_pr(url).error(), expected) << err;
  }
}

TEST(GhCli, MissingGhIsNotAvailableAndNothingRuns) {
  // Only az is provided here, so looking up gh fails before any process is started.
  FakeCli fake({"az"});
  EXPECT_EQ(GhCli().view_pr("https://github.com/o/r/pull/1").error().kind, CliError::Kind::NotAvailable);
  EXPECT_TRUE(fake.runs().empty());
}

// A missing or empty state counts as open, and letter case is ignored. A state that is present but
// not recognised, such as DRAFT, becomes unknown instead of falling back to open.
TEST(GhCli, StatesMapWithOpenAsTheDefault) {
  FakeCli fake;
  const std::pair<const char*, MergeStatus> cases[] = {
      {R"("state":"OPEN",)", MergeStatus::open},     {R"("state":"",)", MergeStatus::open},
      {"", MergeStatus::open},                       {R"("state":"merged",)", MergeStatus::merged},
      {R"("state":"CLOSED",)", MergeStatus::closed}, {R"("state":"DRAFT",)", MergeStatus::unknown},
  };
  int i = 0;
  for (const auto& [state, status] : cases) {
    const std::string url = "https://github.com/o/r/pull/" + std::to_string(++i);
    // Each state fragment carries its own trailing comma, so the empty fragment still leaves valid
    // JSON.
    fake.on("gh", {"pr", "view", url},
            {FakeCliReply{std::string(R"({"number":5,"url":"u",)") + state +
                          R"("mergedAt":"2026-01-02T03:04:05Z","mergeCommit":{"oid":"abc"}})"}});
    auto pr = GhCli().view_pr(url);
    ASSERT_TRUE(pr) << pr.error().text;
    EXPECT_EQ(pr->status, status) << state;
    EXPECT_EQ(pr->merge_commit_sha, "abc");
    EXPECT_EQ(pr->merged_at, utils::parse_timestamp("2026-01-02T03:04:05Z"));
  }
  // A number sent as a string is rejected, not converted, and the raw output is appended to the
  // error text.
  fake.on("gh", {"pr", "view", "bad"}, {FakeCliReply{R"({"number":"5","url":"u"})"}});
  const auto bad = GhCli().view_pr("bad").error();
  EXPECT_EQ(bad.kind, CliError::Kind::UnexpectedOutput);
  EXPECT_TRUE(bad.text.starts_with("Failed to parse gh pr view response: ")) << bad.text;
  EXPECT_TRUE(bad.text.ends_with(R"(; raw: {"number":"5","url":"u"})")) << bad.text;
}

TEST(GhCli, HostOfTheRepositoryGoesIntoSpecAndHostnameButNotOwnerName) {
  FakeCli fake;
  fake.on("gh", {"pr"}, {FakeCliReply{"[]"}});
  fake.on("gh", {"api"}, {FakeCliReply{"[]"}});
  const GitHubRepoInfo repo{"o", "r", "ghe.example.com"};
  ASSERT_TRUE(GhCli().list_prs_for_branch(repo, "-feature"));
  ASSERT_TRUE(GhCli().get_pr_review_comments(repo, 9));
  ASSERT_TRUE(GhCli().list_open_prs(repo.owner, repo.repo_name));
  const auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 3u);
  // The branch starts with a dash, yet it stays the value of --head because it is a separate
  // argument right after the flag.
  EXPECT_EQ(runs[0].args, (Args{"pr", "list", "--repo", "ghe.example.com/o/r", "--state", "all", "--head", "-feature",
                                "--json", "number,url,state,mergedAt,mergeCommit"}));
  // For gh api the host travels in --hostname, while the path holds just owner and name.
  EXPECT_EQ(runs[1].args, (Args{"api", "repos/o/r/pulls/9/comments", "--hostname", "ghe.example.com"}));
  // list_open_prs receives no host, so its --repo value has two parts.
  EXPECT_EQ(runs[2].args, (Args{"pr", "list", "--repo", "o/r", "--state", "open", "--json",
                                "number,url,title,headRefName,baseRefName"}));
}

TEST(GhCli, RepositoryLookupRunsInTheRepository) {
  FakeCli fake;
  fake.on("gh", {"repo", "view"},
          {FakeCliReply{R"({"owner":{"login":"o","id":"x"},"name":"r","url":"https://github.com/o/r"})"}});
  auto repo = GhCli().get_repo_info("https://github.com/o/r.git", fake.dir());
  ASSERT_TRUE(repo);
  EXPECT_EQ(*repo, (GitHubRepoInfo{"o", "r", "github.com"}));
  EXPECT_EQ(repo->repo_spec(), "github.com/o/r");
  EXPECT_EQ(fake.runs().at(0).cwd, fake.dir().string());
}

TEST(GhCli, CommentsWithoutAuthorOrTimeAreFilledIn) {
  FakeCli fake;
  fake.on("gh", {"pr", "view", "3"},
          {FakeCliReply{R"({"comments":[{"id":"C1","author":null,"body":"b","createdAt":null},
                                        {"id":"C2","author":{"login":"ann"},"createdAt":"2026-01-01T00:00:00Z","url":"u"}]})"}});
  fake.on("gh", {"api"}, {FakeCliReply{R"([{"id":4,"user":{"login":null},"path":"a","line":null}])"}});
  const GitHubRepoInfo repo{"o", "r", std::nullopt};
  // Taken before the fetch because a null createdAt is replaced by the current time, which can
  // then be no earlier than this.
  const auto before = utils::now_utc();
  auto general = GhCli().get_pr_comments(repo, 3);
  ASSERT_TRUE(general) << general.error().text;
  EXPECT_EQ((*general)[0].author, "unknown");
  EXPECT_GE((*general)[0].created_at, before);
  EXPECT_EQ((*general)[0].author_association, "");
  EXPECT_EQ((*general)[1].author, "ann");
  auto review = GhCli().get_pr_review_comments(repo, 3);
  ASSERT_TRUE(review) << review.error().text;
  EXPECT_EQ((*review)[0].author, "unknown");
  EXPECT_EQ((*review)[0].diff_hunk, "");
  EXPECT_EQ((*review)[0].url, "");
}

}  // namespace
}  // namespace zq::services::git_host
