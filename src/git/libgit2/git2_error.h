// A libgit2 failure as a plain value (class, code, message), so that headers
// need not include <git2.h>. Safe on any thread.
#pragma once

#include <string>

namespace zq::git {

struct Git2Error {
  int klass = 0;  // git_error_t
  int code = -1;  // git_error_code
  std::string message;

  const std::string& to_string() const { return message; }
};

// An operating-system failure of libgit2 that names a missing permission; the
// branch listing then falls back to the command line.
bool is_libgit2_permission_error(const Git2Error& error);

}  // namespace zq::git
