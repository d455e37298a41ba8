/*
 * Checks the URL helpers directly and the az operations against a fake az that returns prepared
 * JSON and records how it was called. The operation tests follow one pattern: register a reply for
 * a command prefix, call AzCli, then compare both the parsed result and the recorded arguments.
 * The last two tests cover text that az could take for a file name: it either travels through a
 * private file or stops the call before az runs.
 */
#include "services/attempts/git_host/azure/az_cli.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/fake_cli/fake_cli.h"

namespace zq::services::git_host {
namespace {

using test::FakeCli;
using test::FakeCliReply;
using Args = std::vector<std::string>;

TEST(AzCli, PullRequestUrlsOfBothHostForms) {
  using R = std::optional<std::pair<std::string, std::int64_t>>;
  // The cases also fix the edges: a negative number is accepted, while an empty number, trailing
  // letters or a capital inside "pullrequest" give nullopt.
  const std::pair<const char*, R> cases[] = {
      {"https://dev.azure.com/org/proj/_git/repo/pullrequest/12", R{{"org", 12}}},
      {"https://org.visualstudio.com/proj/_git/repo/pullrequest/5", R{{"org", 5}}},
      {"https://dev.azure.com/org/proj/_git/repo/pullrequest/-3", R{{"org", -3}}},
      {"https://dev.azure.com/org/proj/_git/repo/pullrequest/", std::nullopt},
      {"https://dev.azure.com/org/proj/_git/repo/pullrequest/12x", std::nullopt},
      {"https://dev.azure.com/org/proj/_git/repo/pullRequest/12", std::nullopt},
      {"https://github.com/o/r/pull/1", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(AzCli::parse_pr_url(url), expected) << url;
}

TEST(AzCli, RemoteUrlsMatchWithoutCaseTrailingPartsOrUser) {
  // The last pair differs by one final character and shows that whole addresses are compared, not
  // prefixes.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"https://dev.azure.com/Org/P/_git/R/", "https://dev.azure.com/org/p/_git/r", true},
      {"https://dev.azure.com/org/p/_git/r.git.git", "https://dev.azure.com/org/p/_git/r", true},
      {"https://org@dev.azure.com/org/p/_git/r", "https://dev.azure.com/org/p/_git/r", true},
      {"https://dev.azure.com/org/p/_git/r", "https://dev.azure.com/org/p/_git/r2", false},
  };
  for (const auto& [a, b, match] : cases) EXPECT_EQ(remote_urls_match(a, b), match) << a << " " << b;
  EXPECT_EQ(normalize_remote_url("SSH://git@SSH.dev.azure.com/v3/org/p/r.git/"), "git@ssh.dev.azure.com/v3/org/p/r");
}

// Entries chosen for the lookup cases: r1 and r2 share an HTTPS address, so r1 must win by coming
// first; r0 has no SSH address; r3 uses the older host; r4 has a host from which no organization
// can be read.
const char* kListedRepos = R"([
  {"id":"r0","name":"other","project":{"id":"p0","name":"P0"},"remoteUrl":"https://org@dev.azure.com/org/p/_git/other"},
  {"id":"r1","name":"repo","project":{"id":"p1","name":"Proj"},"remoteUrl":"https://org@dev.azure.com/org/Proj/_git/repo",
   "sshUrl":"git@ssh.dev.azure.com:v3/org/Proj/repo"},
  {"id":"r2","name":"repo2","project":{"id":"p2","name":"Proj"},"remoteUrl":"https://org@dev.azure.com/org/Proj/_git/repo"},
  {"id":"r3","name":"legacy","project":{"id":"p3","name":"L"},"remoteUrl":"https://acme.visualstudio.com/L/_git/legacy"},
  {"id":"r4","name":"nohost","project":{"id":"p4","name":"N"},"remoteUrl":"https://example.com/N/_git/nohost"}
])";

TEST(AzCli, RepositoryLookupFindsTheFirstMatchingEntry) {
  FakeCli fake;
  fake.on("az", {"repos", "list"}, {FakeCliReply{kListedRepos}});
  const AzureRepoInfo repo{"https://dev.azure.com/org", "Proj", "p1", "repo", "r1"};
  // The first three spell the same repository differently, by plain HTTPS, by changed case and
  // endings, and by SSH, and must all give r1.
  const std::pair<const char*, AzureRepoInfo> found[] = {
      {"https://dev.azure.com/org/Proj/_git/repo", repo},
      {"https://DEV.azure.com/org/proj/_git/repo.git/", repo},
      {"git@ssh.dev.azure.com:v3/org/Proj/repo", repo},
      {"https://acme.visualstudio.com/L/_git/legacy", {"https://acme.visualstudio.com", "L", "p3", "legacy", "r3"}},
  };
  for (const auto& [url, expected] : found) {
    auto info = AzCli().get_repo_info(fake.dir(), url);
    ASSERT_TRUE(info) << url << ": " << info.error().text;
    EXPECT_EQ(*info, expected);
  }
  EXPECT_EQ(fake.runs().at(0).args, (Args{"repos", "list", "--detect", "true", "--output", "json"}));
  // The command has to run in the given repository, since detection depends on the directory.
  EXPECT_EQ(fake.runs().at(0).cwd, fake.dir().string());
  // The first case fails although r0 is named "other": r0 has no sshUrl, and an SSH remote is not
  // compared with HTTPS addresses. The third does find r4 and then fails on its host, hence the
  // different text.
  const std::pair<const char*, const char*> failures[] = {
      // Texts built from a URL leave its user part out.
      {"ssh://git@ssh.dev.azure.com/v3/org/p/other", "No repo found matching remote URL: ssh://ssh.dev.azure.com/v3/org/p/other"},
      {"https://dev.azure.com/org/Proj/_git/nope", "No repo found matching remote URL: https://dev.azure.com/org/Proj/_git/nope"},
      {"https://example.com/N/_git/nohost", "Could not extract organization URL from: https://example.com/N/_git/nohost"},
  };
  for (const auto& [url, text] : failures)
    EXPECT_EQ(AzCli().get_repo_info(fake.dir(), url).error(), (CliError{CliError::Kind::UnexpectedOutput, text}));
}

TEST(AzCli, PullRequestFieldsFromTheShowCommand) {
  // The fields are spliced into an object that already has number 7. Covered are a status with a
  // capital, a missing status read as open, a repository without webUrl, and an unknown status
  // with a date that does not parse.
  const std::tuple<const char*, MergeStatus, const char*> cases[] = {
      {R"("status":"Completed","repository":{"webUrl":"https://w"})", MergeStatus::merged, "https://w/pullrequest/7"},
      {R"("repository":{})", MergeStatus::open, "pullrequest/7"},
      {R"("status":"abandoned","closedDate":"2026-01-02T03:04:05+02:00","lastMergeCommit":{"commitId":"c1"})",
       MergeStatus::closed, "pullrequest/7"},
      {R"("status":"notSet","closedDate":"yesterday")", MergeStatus::unknown, "pullrequest/7"},
  };
  for (const auto& [fields, status, url] : cases) {
    // A new fake for each case, so that run 0 below is the run of this case.
    FakeCli fake_run;
    fake_run.on("az", {"repos", "pr", "show"}, {FakeCliReply{std::string(R"({"pullRequestId":7,)") + fields + "}"}});
    auto pr = AzCli().view_pr("https://acme.visualstudio.com/L/_git/legacy/pullrequest/7");
    ASSERT_TRUE(pr) << pr.error().text;
    EXPECT_EQ(pr->status, status) << fields;
    EXPECT_EQ(pr->url, url);
    // The URL given has the older host form, yet the organization is passed in the dev.azure.com
    // form.
    EXPECT_EQ(fake_run.runs().at(0).args,
              (Args{"repos", "pr", "show", "--id", "7", "--organization", "https://dev.azure.com/acme", "--output", "json"}));
    if (status == MergeStatus::closed) {
      // The offset is applied: 03:04:05 at +02:00 is 01:04:05 in UTC.
      EXPECT_EQ(pr->merged_at, utils::parse_timestamp("2026-01-02T01:04:05Z"));
      EXPECT_EQ(pr->merge_commit_sha, "c1");
    } else {
      EXPECT_EQ(pr->merged_at, std::nullopt);
    }
  }
  // The URL is rejected while it is parsed, so this needs no fake az.
  EXPECT_EQ(AzCli().view_pr("https://dev.azure.com/org/p/_git/r/pullrequest/x").error().text,
            "Could not parse Azure DevOps PR URL: https://dev.azure.com/org/p/_git/r/pullrequest/x");
}

TEST(AzCli, ThreadsFlattenIntoCommentsSkippingSystemOnes) {
  FakeCli fake;
  // Five comments in four threads: one system entry, three on a file, one of them without a date,
  // and one general comment without id or author. The last thread has no comment list at all.
  fake.on("az", {"devops", "invoke"}, {FakeCliReply{R"({"value":[
      {"comments":[{"id":1,"commentType":"system","content":"merged"}]},
      {"threadContext":{"filePath":"/a.cpp","rightFileStart":{"line":4}},
       "comments":[{"id":2,"author":{"displayName":"Ann"},"content":"x","publishedDate":"2026-01-01T00:00:02Z"},
                   {"id":3,"publishedDate":"2026-01-01T00:00:02Z"},
                   {"id":4,"content":"late"}]},
      {"comments":[{"content":"first","publishedDate":"2026-01-01T00:00:01Z","commentType":"text"}]},
      {"threadContext":{"filePath":"/b.cpp"}}
  ]})"}});
  auto comments = AzCli().get_pr_threads("https://dev.azure.com/org", "p1", "r1", 9);
  ASSERT_TRUE(comments) << comments.error().text;
  EXPECT_EQ(fake.runs().at(0).args,
            (Args{"devops", "invoke", "--area", "git", "--resource", "pullRequestThreads", "--route-parameters",
                  "project=p1", "repositoryId=r1", "pullRequestId=9", "--organization", "https://dev.azure.com/org",
                  "--api-version", "7.0", "--output", "json"}));
  // Five minus the system entry. The order expected below is by time: "first" at second 1, then
  // ids 2 and 3, which share second 2 and keep their order, then the undated one, which counts as
  // now.
  ASSERT_EQ(comments->size(), 4u);
  const auto& general = std::get<PrComment>((*comments)[0].value);
  // The missing id became 0, held as text because the thread has no path.
  EXPECT_EQ(general.id, "0");
  EXPECT_EQ(general.author, "unknown");
  EXPECT_EQ(general.body, "first");
  const auto& review = std::get<PrReviewComment>((*comments)[1].value);
  EXPECT_EQ(review.id, 2);
  EXPECT_EQ(review.author, "Ann");
  EXPECT_EQ(review.path, "/a.cpp");
  EXPECT_EQ(review.line, 4);
  EXPECT_EQ(std::get<PrReviewComment>((*comments)[2].value).id, 3);
  EXPECT_EQ(std::get<PrReviewComment>((*comments)[3].value).body, "late");
}

TEST(AzCli, OutsideTextsReachAzAsWrittenThroughPrivateFiles) {
  FakeCli fake;
  // A real file with contents, so an argument that az expanded by mistake would show up as "KEY"
  // in the comparison.
  const auto secret = fake.dir() / "secret";
  std::ofstream(secret) << "KEY";
  fake.on("az", {"repos", "pr", "create"}, {FakeCliReply{R"({"pullRequestId":3})"}});
  const std::string at_secret = "@" + secret.string();
  // The first request puts "@" and "-" at the start of its values and "=@" inside one. The second
  // has no body and the third an empty one, which lead to different forms of --description.
  const std::pair<CreatePrRequest, Args> cases[] = {
      {{at_secret, "x=" + at_secret, "-x", at_secret, true, std::nullopt},
       {"repos", "pr", "create", "--organization", "https://dev.azure.com/org", "--project", "P", "--repository", "R",
        "--source-branch=-x", "--target-branch=" + at_secret, "--title=" + at_secret, "--description=x=" + at_secret,
        "--output", "json", "--draft"}},
      {{"-x", std::nullopt, "feat", "main", false, std::nullopt},
       {"repos", "pr", "create", "--organization", "https://dev.azure.com/org", "--project", "P", "--repository", "R",
        "--source-branch=feat", "--target-branch=main", "--title=-x", "--description", "", "--output", "json"}},
      {{"t", "", "feat", "main", std::nullopt, std::nullopt},
       {"repos", "pr", "create", "--organization", "https://dev.azure.com/org", "--project", "P", "--repository", "R",
        "--source-branch=feat", "--target-branch=main", "--title=t", "--description=", "--output", "json"}},
  };
  for (const auto& [request, seen] : cases) {
    auto pr = AzCli().create_pr(request, "https://dev.azure.com/org", "P", "R");
    ASSERT_TRUE(pr) << pr.error().text;
    EXPECT_EQ(pr->number, 3);
    const auto run = fake.runs().back();
    // Here the arguments are compared with our file references already replaced by the contents,
    // so the values must arrive exactly as requested, without the added line feed.
    EXPECT_EQ(run.seen, seen);
    // The secret file must not be among the files opened for the arguments.
    EXPECT_EQ(run.files.count(secret.string()), 0u);
    for (const auto& [path, mode] : run.modes) {
      // Readable and writable for the owner alone while az ran, and gone by now, since create_pr
      // has returned and its PrivateFiles with it.
      EXPECT_EQ(mode, 0600) << path;
      EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
  }
}

TEST(AzCli, OtherArgumentsAzWouldExpandAreRefusedBeforeItStarts) {
  FakeCli fake;
  // One value for each form that az expands: "@" at the very start, and "@" right after the first
  // "=".
  for (const char* org : {"@/etc/passwd", "https://dev.azure.com/x=@/etc/passwd"}) {
    auto threads = AzCli().get_pr_threads(org, "p", "r", 1);
    EXPECT_EQ(threads.error().kind, CliError::Kind::CommandFailed) << org;
  }
  // "@p" is joined to "project=" before the check, so it is caught as the second form.
  EXPECT_EQ(AzCli().get_pr_threads("https://dev.azure.com/org", "@p", "r", 1).error().kind,
            CliError::Kind::CommandFailed);
  // No recorded run at all shows that the refusals came before az was started.
  EXPECT_TRUE(fake.runs().empty());
}

}  // namespace
}  // namespace zq::services::git_host
