// The error of every provider operation, and of the command-line wrappers
// beneath them, with the rule that turns the latter into the former.
// Plain values; thread-safe.
#pragma once

#include <expected>
#include <string>

#include "services/attempts/git_host/types.h"

namespace zq::services::git_host {

class GitHostError {
 public:
  enum class Kind {
    Repository,
    PullRequest,
    AuthFailed,
    InsufficientPermissions,
    RepoNotFoundOrNoAccess,
    CliNotInstalled,
    NotAGitRepository,
    UnsupportedProvider,
    UnexpectedOutput,
  };

  GitHostError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  static GitHostError cli_not_installed(ProviderKind provider);
  static GitHostError unsupported_provider() { return GitHostError(Kind::UnsupportedProvider, {}); }

  Kind kind() const { return kind_; }
  // The payload text; empty for the kinds without one.
  const std::string& text() const { return text_; }
  ProviderKind provider() const { return provider_; }
  std::string message() const;
  // Only transient-looking failures are tried again.
  bool is_retryable() const;

  bool operator==(const GitHostError&) const = default;

 private:
  Kind kind_;
  std::string text_;
  ProviderKind provider_ = ProviderKind::unknown;
};

template <class T>
using HostResult = std::expected<T, GitHostError>;

// The error of one gh or az run; both tools fail in the same four ways.
struct CliError {
  enum class Kind { NotAvailable, CommandFailed, AuthFailed, UnexpectedOutput };
  Kind kind;
  std::string text;
  static CliError failed(std::string text) { return {Kind::CommandFailed, std::move(text)}; }
  static CliError unexpected_output(std::string text) { return {Kind::UnexpectedOutput, std::move(text)}; }
  bool operator==(const CliError&) const = default;
};

template <class T>
using CliResult = std::expected<T, CliError>;

// `provider` is the tool's own, named when the tool is missing.
GitHostError to_git_host_error(const CliError& e, ProviderKind provider);

}  // namespace zq::services::git_host
