// Checks on branch, reference and remote names before they reach git or
// libgit2: names from outside must never be read as options. Stateless; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zq::git {

// libgit2's branch-name rules (those of `git check-ref-format --branch`):
// no leading "-", not "HEAD", no "..", "@{", control characters or
// ` ~^:?*[\`, no component starting with "." or ending with ".lock".
bool is_branch_name_valid(std::string_view name);

// The user's branch prefix: empty, or one word that makes "<prefix>/x" a valid branch.
bool is_valid_branch_prefix(std::string_view prefix);

// The refusal text when a name cannot be passed to git safely, else nothing.
// Branch: a local or remote-tracking short name.
std::expected<void, std::string> check_branch_argument(std::string_view name);
// Revision: a hexadecimal object id, "HEAD" or a branch name.
std::expected<void, std::string> check_revision_argument(std::string_view rev);
// Full reference name such as "refs/heads/x".
std::expected<void, std::string> check_reference_argument(std::string_view ref);
// Remote: a remote name, URL or path; never one that starts with "-".
std::expected<void, std::string> check_remote_argument(std::string_view remote);

}  // namespace zq::git
