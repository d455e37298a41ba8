/*
 * Recognises a permission failure by libgit2's operating-system error class together with the
 * English wording in its message.
 */
#include "git/libgit2/git2_error.h"

#include <git2/errors.h>

namespace zq::git {

bool is_libgit2_permission_error(const Git2Error& error) {
  return error.klass == GIT_ERROR_OS && (error.message.find("Operation not permitted") != std::string::npos ||
                                         error.message.find("Permission denied") != std::string::npos);
}

}  // namespace zq::git
