/*
 * Builds the error that ends a stream and turns it into the text its consumer reads, keeping a git
 * failure whole so that a vanished repository can be told from other failures.
 */
#include "services/live/diff_stream/diff_stream_error.h"

#include <git2/errors.h>

namespace zq::services::diff_stream {

DiffStreamError DiffStreamError::from_git(git::GitServiceError e) {
  // The text is taken first, because the next line moves the error away.
  std::string text = e.to_string();
  return {Kind::GitService, std::move(text), std::move(e)};
}

std::string DiffStreamError::to_string() const {
  switch (kind) {
    case Kind::GitService: return "Git service error: " + message;
    case Kind::FilesystemWatcher: return "Filesystem watcher error: " + message;
    case Kind::TaskJoin: return "Task join error: " + message;
    case Kind::Io: return "IO error: " + message;
    case Kind::Notify: return "Notify error: " + message;
  }
  return message;
}

bool DiffStreamError::is_repo_not_found() const {
  if (kind != Kind::GitService || !git || git->kind != git::GitServiceError::Kind::Git || !git->git) return false;
  const auto& e = *git->git;
  // The code alone is not enough: a missing reference also gives GIT_ENOTFOUND.
  return e.code == GIT_ENOTFOUND && (e.klass == GIT_ERROR_REPOSITORY || e.klass == GIT_ERROR_OS);
}

}  // namespace zq::services::diff_stream
