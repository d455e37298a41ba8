// The error that ends a live diff stream: five kinds with fixed texts, one of
// which keeps the git service's error. Plain value.
#pragma once

#include <optional>
#include <string>

#include "git/service/git_service_error.h"

namespace zq::services::diff_stream {

struct DiffStreamError {
  enum class Kind { GitService, FilesystemWatcher, TaskJoin, Io, Notify };
  Kind kind = Kind::Io;
  std::string message;                      // the payload's text
  std::optional<git::GitServiceError> git;  // GitService

  static DiffStreamError from_git(git::GitServiceError e);
  static DiffStreamError task_join(std::string text) { return {Kind::TaskJoin, std::move(text), {}}; }
  static DiffStreamError io(std::string text) { return {Kind::Io, std::move(text), {}}; }

  std::string to_string() const;
  // The worktree or its repository no longer exists: libgit2's not-found code
  // from its repository class, or from its operating-system class when the
  // directory itself is gone.
  bool is_repo_not_found() const;
};

}  // namespace zq::services::diff_stream
