/*
 * Builds the errors that wrap a git failure and turns an error of whichever kind into its text.
 * The two wrapping kinds leave `message` empty and hold the original error in an optional, whose
 * own text to_string returns without a prefix; the others put a fixed prefix before `message` or
 * the system error's text.
 */
#include "services/attempts/worktree_manager/worktree_error.h"

namespace zq::services::worktree_manager {

WorktreeError WorktreeError::from_git2(git::Git2Error e) {
  WorktreeError out{Kind::Git, {}, {}, {}, {}};
  out.git = std::move(e);
  return out;
}

WorktreeError WorktreeError::from_service(git::GitServiceError e) {
  WorktreeError out{Kind::GitService, {}, {}, {}, {}};
  out.service = std::move(e);
  return out;
}

WorktreeError WorktreeError::from_library(git::GitServiceError e) {
  // The inner error is optional, so its presence is tested before it is moved out.
  if (e.kind == git::GitServiceError::Kind::Git && e.git) return from_git2(std::move(*e.git));
  return from_service(std::move(e));
}

std::string WorktreeError::to_string() const {
  switch (kind) {
    case Kind::Git: return git ? git->to_string() : message;
    case Kind::GitService: return service ? service->to_string() : message;
    case Kind::GitCli: return "Git CLI error: " + message;
    case Kind::TaskJoin: return "Task join error: " + message;
    case Kind::InvalidPath: return "Invalid path: " + message;
    case Kind::Io: return "IO error: " + io.message();
    case Kind::BranchNotFound: return "Branch not found: " + message;
    case Kind::Repository: return "Repository error: " + message;
  }
  return message;
}

}  // namespace zq::services::worktree_manager
