/*
 * Gives provider errors their message and retry class, and maps the four CliError kinds onto the
 * wider GitHostError set. Three kinds translate directly, while CommandFailed is split further by
 * searching its text. Since is_retryable looks at the kind alone, changing that search also
 * changes which failures count as transient.
 */
#include "services/attempts/git_host/error.h"

#include <fmt/format.h>

#include "utils/text/text.h"

namespace zq::services::git_host {

GitHostError GitHostError::cli_not_installed(ProviderKind provider) {
  GitHostError e(Kind::CliNotInstalled, {});
  // Other errors keep the provider unknown. Equality compares this field too, so missing tools of
  // two providers are different errors.
  e.provider_ = provider;
  return e;
}

std::string GitHostError::message() const {
  switch (kind_) {
    case Kind::Repository: return "Repository error: " + text_;
    case Kind::PullRequest: return "Pull request error: " + text_;
    case Kind::AuthFailed: return "Authentication failed: " + text_;
    case Kind::InsufficientPermissions: return "Insufficient permissions: " + text_;
    case Kind::RepoNotFoundOrNoAccess: return "Repository not found or no access: " + text_;
    case Kind::CliNotInstalled:
      return fmt::format("{} CLI is not installed or not available in PATH", display_name(provider_));
    case Kind::NotAGitRepository: return "Not a git repository: " + text_;
    case Kind::UnsupportedProvider: return "Unsupported git hosting provider";
    case Kind::UnexpectedOutput: return "CLI returned unexpected output: " + text_;
  }
  return {};
}

bool GitHostError::is_retryable() const {
  return kind_ == Kind::Repository || kind_ == Kind::PullRequest || kind_ == Kind::UnexpectedOutput;
}

GitHostError to_git_host_error(const CliError& e, ProviderKind provider) {
  using K = GitHostError::Kind;
  switch (e.kind) {
    case CliError::Kind::NotAvailable: return GitHostError::cli_not_installed(provider);
    case CliError::Kind::AuthFailed: return GitHostError(K::AuthFailed, e.text);
    case CliError::Kind::UnexpectedOutput: return GitHostError(K::UnexpectedOutput, e.text);
    case CliError::Kind::CommandFailed: break;
  }
  // The first match wins: "HTTP 404: Not Found" becomes RepoNotFoundOrNoAccess, and a text with
  // both 403 and 404 becomes InsufficientPermissions. Text without a match falls through to
  // PullRequest, which is retryable.
  const std::string lower = utils::ascii_lower(e.text);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("403") || has("forbidden")) return GitHostError(K::InsufficientPermissions, e.text);
  if (has("404") || has("not found")) return GitHostError(K::RepoNotFoundOrNoAccess, e.text);
  if (has("not a git repository")) return GitHostError(K::NotAGitRepository, e.text);
  return GitHostError(K::PullRequest, e.text);
}

}  // namespace zq::services::git_host
