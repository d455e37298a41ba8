/*
 * Decides whether a name may be passed on to git, answering with nothing or with a refusal text
 * that quotes the name. Branch and full reference names are judged by libgit2, which is
 * initialized first; remotes get only a check of their characters and first letter. Prefixes and
 * revisions build on the branch check.
 */
#include "git/validation.h"

#include <git2.h>

#include <algorithm>
#include <string>

#include "git/libgit2/handles.h"

namespace zq::git {
namespace {

bool has_control_or_empty(std::string_view s) {
  // The byte must be unsigned: as a negative char, each byte of a non-ASCII letter would compare
  // below 0x20 and be refused.
  return s.empty() || std::ranges::any_of(s, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string refusal(std::string_view what, std::string_view name) {
  return "refusing invalid " + std::string(what) + " '" + std::string(name) + "'";
}

}  // namespace

bool is_branch_name_valid(std::string_view name) {
  git2::ensure_initialized();
  int valid = 0;
  std::string n(name);
  // c_str() ends at the first NUL, so "main\0x" would otherwise be judged as "main".
  if (n.find('\0') != std::string::npos) return false;
  if (git_branch_name_is_valid(&valid, n.c_str()) < 0) return false;
  return valid != 0;
}

bool is_valid_branch_prefix(std::string_view prefix) {
  if (prefix.empty()) return true;
  if (prefix.find('/') != std::string_view::npos) return false;
  return is_branch_name_valid(std::string(prefix) + "/x");
}

std::expected<void, std::string> check_branch_argument(std::string_view name) {
  if (!is_branch_name_valid(name)) return std::unexpected(refusal("branch name", name));
  return {};
}

std::expected<void, std::string> check_revision_argument(std::string_view rev) {
  bool hex = rev.size() >= 4 && rev.size() <= 64 && std::ranges::all_of(rev, [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
             });
  // HEAD needs its own test because the branch rules refuse it.
  if (hex || rev == "HEAD" || is_branch_name_valid(rev)) return {};
  return std::unexpected(refusal("revision", rev));
}

std::expected<void, std::string> check_reference_argument(std::string_view ref) {
  git2::ensure_initialized();
  int valid = 0;
  std::string r(ref);
  // The control-character test comes first, so no embedded NUL can shorten what libgit2 sees.
  if (has_control_or_empty(r) || r.starts_with('-') || git_reference_name_is_valid(&valid, r.c_str()) < 0 || !valid)
    return std::unexpected(refusal("reference", ref));
  return {};
}

std::expected<void, std::string> check_remote_argument(std::string_view remote) {
  if (has_control_or_empty(remote) || remote.starts_with('-')) return std::unexpected(refusal("remote", remote));
  return {};
}

}  // namespace zq::git
