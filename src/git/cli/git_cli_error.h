// The failure of a git command-line call, with its fixed display texts, and the
// classification of network failures. Plain value types; safe on any thread.
#pragma once

#include <string>

namespace zq::git {

struct GitCliError {
  enum class Kind { NotAvailable, CommandFailed, AuthFailed, PushRejected, RebaseInProgress };

  Kind kind = Kind::CommandFailed;
  std::string message;  // empty for NotAvailable and RebaseInProgress

  static GitCliError not_available() { return {Kind::NotAvailable, {}}; }
  static GitCliError command_failed(std::string m) { return {Kind::CommandFailed, std::move(m)}; }
  static GitCliError auth_failed(std::string m) { return {Kind::AuthFailed, std::move(m)}; }
  static GitCliError push_rejected(std::string m) { return {Kind::PushRejected, std::move(m)}; }
  static GitCliError rebase_in_progress() { return {Kind::RebaseInProgress, {}}; }

  std::string to_string() const;
  bool operator==(const GitCliError&) const = default;
};

// Turns a CommandFailed of a fetch, push or ls-remote into AuthFailed or
// PushRejected by its text; every other error passes through unchanged.
GitCliError classify_cli_error(GitCliError error);

}  // namespace zq::git
