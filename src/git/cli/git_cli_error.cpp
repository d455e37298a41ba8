/*
 * Renders git failures as display text and sorts generic command failures into narrower kinds by
 * searching their message. Classification changes only the kind, so git's own wording survives and
 * the rendered text differs just in its prefix.
 */
#include "git/cli/git_cli_error.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "utils/text/text.h"

namespace zq::git {

std::string GitCliError::to_string() const {
  switch (kind) {
    case Kind::NotAvailable: return "git executable not found or not runnable";
    case Kind::CommandFailed: return "git command failed: " + message;
    case Kind::AuthFailed: return "authentication failed: " + message;
    case Kind::PushRejected: return "push rejected: " + message;
    case Kind::RebaseInProgress: return "rebase in progress in this worktree";
  }
  return message;
}

GitCliError classify_cli_error(GitCliError error) {
  // Errors that already carry a specific kind keep it, so classifying twice gives the same result
  // as classifying once.
  if (error.kind != GitCliError::Kind::CommandFailed) return error;
  // The needles are lower case, so the search runs on a lowered copy while error.message keeps its
  // casing.
  const std::string lower = utils::ascii_lower(error.message);
  auto contains_any = [&](auto&& needles) {
    return std::ranges::any_of(needles, [&](std::string_view n) { return lower.find(n) != std::string::npos; });
  };
  // Authentication is tested first: a message naming both is an auth failure.
  constexpr std::array<std::string_view, 3> auth{"authentication failed", "could not read username",
                                                 "invalid username or password"};
  constexpr std::array<std::string_view, 4> rejected{"non-fast-forward", "failed to push some refs", "fetch first",
                                                     "updates were rejected because the tip"};
  if (contains_any(auth)) error.kind = GitCliError::Kind::AuthFailed;
  else if (contains_any(rejected)) error.kind = GitCliError::Kind::PushRejected;
  return error;
}

}  // namespace zq::git
