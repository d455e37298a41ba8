/*
 * Pins down the behaviour other code relies on in the shared host types: URL classification, the
 * exact JSON of comments, the mapping of tool failures to error kinds, and which kinds may be
 * retried. The cases are tables of input and expected result, compared as plain values.
 */
#include "services/attempts/git_host/types.h"

#include <gtest/gtest.h>

#include "services/attempts/git_host/error.h"

namespace zq::services::git_host {
namespace {

TEST(ProviderKind, ClassifiesUrlsByHost) {
  // Covers web and SSH forms, mixed case, servers under their own domain and the empty URL. The
  // github.com address with "_git" in its path guards the order of the tests in the classifier.
  const std::pair<const char*, ProviderKind> cases[] = {
      {"https://github.com/owner/repo.git", ProviderKind::git_hub},
      {"git@github.com:owner/repo.git", ProviderKind::git_hub},
      {"HTTPS://GitHub.COM/Owner/Repo", ProviderKind::git_hub},
      {"https://github.example.org/owner/repo", ProviderKind::git_hub},
      {"https://github.com/owner/_git/repo", ProviderKind::git_hub},
      {"https://org@dev.azure.com/org/proj/_git/repo", ProviderKind::azure_dev_ops},
      {"https://org.visualstudio.com/proj/_git/repo", ProviderKind::azure_dev_ops},
      {"git@ssh.dev.azure.com:v3/org/proj/repo", ProviderKind::azure_dev_ops},
      {"https://tfs.example.com/coll/proj/_git/repo", ProviderKind::azure_dev_ops},
      {"https://gitlab.com/owner/repo", ProviderKind::unknown},
      {"", ProviderKind::unknown},
  };
  for (const auto& [url, kind] : cases) EXPECT_EQ(provider_kind_from_remote_url(url), kind) << url;
  // The enum is written by its enumerator name, so renaming an enumerator changes the JSON.
  EXPECT_EQ(utils::json::to_json(ProviderKind::azure_dev_ops), "\"azure_dev_ops\"");
}

TEST(UnifiedPrComment, WritesOneFlatObjectLedByItsType) {
  // The offset of one hour is deliberate: 03:04:05+01:00 must come out as 02:04:05Z in the JSON
  // below.
  const auto t = *utils::parse_timestamp("2026-01-02T03:04:05+01:00");
  const UnifiedPrComment general{PrComment{"IC_1", "ann", std::nullopt, "hi", t, "https://x"}};
  const UnifiedPrComment review{PrReviewComment{7, "bob", "MEMBER", "nit", t, std::nullopt, "a.cpp", 3, "RIGHT", "@@"}};
  // Comparing the whole text fixes field order as well as values, and shows that empty optionals
  // are written as null rather than left out.
  EXPECT_EQ(utils::json::to_json(std::vector{general, review}),
            R"([{"comment_type":"general","id":"IC_1","author":"ann","author_association":null,"body":"hi",)"
            R"("created_at":"2026-01-02T02:04:05Z","url":"https://x"},)"
            R"({"comment_type":"review","id":7,"author":"bob","author_association":"MEMBER","body":"nit",)"
            R"("created_at":"2026-01-02T02:04:05Z","url":null,"path":"a.cpp","line":3,"side":"RIGHT","diff_hunk":"@@"}])");
}

TEST(GitHostError, CommandFailuresAreSortedByTheirWords) {
  using K = GitHostError::Kind;
  // Matching ignores case, as "FORBIDDEN" and "Not A Git Repository" show. Text without a known
  // phrase, the empty one included, becomes a PullRequest error, a kind that is retried.
  const std::pair<const char*, K> cases[] = {
      {"HTTP 404: Not Found", K::RepoNotFoundOrNoAccess},
      {"HTTP 403", K::InsufficientPermissions},
      {"Resource FORBIDDEN", K::InsufficientPermissions},
      {"repository not found", K::RepoNotFoundOrNoAccess},
      {"fatal: Not A Git Repository", K::NotAGitRepository},
      {"timeout", K::PullRequest},
      {"", K::PullRequest},
  };
  for (const auto& [text, kind] : cases) {
    const GitHostError e = to_git_host_error(CliError{CliError::Kind::CommandFailed, text}, ProviderKind::git_hub);
    EXPECT_EQ(e.kind(), kind) << text;
    // The tool's own text must survive the mapping unchanged.
    EXPECT_EQ(e.text(), text);
  }
  // Kinds other than CommandFailed map directly, without a search of their text; the provider
  // supplies the name in this message.
  EXPECT_EQ(to_git_host_error(CliError{CliError::Kind::NotAvailable, {}}, ProviderKind::azure_dev_ops).message(),
            "Azure DevOps CLI is not installed or not available in PATH");
  EXPECT_EQ(to_git_host_error(CliError{CliError::Kind::AuthFailed, "x"}, ProviderKind::git_hub).message(),
            "Authentication failed: x");
  EXPECT_EQ(to_git_host_error(CliError{CliError::Kind::UnexpectedOutput, "y"}, ProviderKind::git_hub).message(),
            "CLI returned unexpected output: y");
  EXPECT_EQ(GitHostError::unsupported_provider().message(), "Unsupported git hosting provider");
}

TEST(GitHostError, OnlyTransientKindsAreRetried) {
  using K = GitHostError::Kind;
  for (K k : {K::Repository, K::PullRequest, K::UnexpectedOutput}) EXPECT_TRUE(GitHostError(k, "").is_retryable());
  // Repeating the command would not cure these, so the retry loop returns them after the first
  // attempt.
  for (K k : {K::AuthFailed, K::InsufficientPermissions, K::RepoNotFoundOrNoAccess, K::NotAGitRepository,
              K::UnsupportedProvider})
    EXPECT_FALSE(GitHostError(k, "").is_retryable());
  EXPECT_FALSE(GitHostError::cli_not_installed(ProviderKind::git_hub).is_retryable());
}

}  // namespace
}  // namespace zq::services::git_host
