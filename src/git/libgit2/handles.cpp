/*
 * Sets up libgit2 on first use, opens repositories into owning handles and copies the library's
 * errors into plain values.
 */
#include "git/libgit2/handles.h"

#include <array>
#include <mutex>

namespace zq::git::git2 {

void ensure_initialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    std::array<const char*, 1> extensions{"worktreeconfig"};
    git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, extensions.data(), extensions.size());
  });
}

// Call it right after the failure: a later libgit2 call on this thread may replace the recorded
// error.
Git2Error last_error(int code) {
  const git_error* e = git_error_last();
  if (!e || !e->message) return {0, code, "unknown libgit2 error"};
  return {e->klass, code, e->message};
}

std::expected<Repository, Git2Error> open_repository(const std::filesystem::path& path) {
  ensure_initialized();
  git_repository* raw = nullptr;
  int rc = git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  if (rc < 0) return std::unexpected(last_error(rc));
  return Repository(raw);
}

std::string oid_to_string(const git_oid& oid) {
  // One byte more than the hex digits, for the terminating NUL that the return relies on.
  std::array<char, GIT_OID_HEXSZ + 1> hex{};
  git_oid_tostr(hex.data(), hex.size(), &oid);
  return hex.data();
}

}  // namespace zq::git::git2
