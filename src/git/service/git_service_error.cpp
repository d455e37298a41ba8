#include "git/service/git_service_error.h"

namespace zq::git {

GitServiceError GitServiceError::from_git2(Git2Error e) {
  GitServiceError out{Kind::Git, e.message, {}, {}, {}, {}};
  out.git = std::move(e);
  return out;
}

GitServiceError GitServiceError::from_cli(GitCliError e) {
  GitServiceError out{Kind::GitCLI, e.to_string(), {}, {}, {}, {}};
  out.cli = std::move(e);
  return out;
}

std::string GitServiceError::to_string() const {
  switch (kind) {
    case Kind::Git:
    case Kind::GitCLI:
    case Kind::IoError: return message;
    case Kind::InvalidRepository: return "Invalid repository: " + message;
    case Kind::BranchNotFound: return "Branch not found: " + message;
    case Kind::MergeConflicts: return "Merge conflicts: " + message;
    case Kind::BranchesDiverged: return "Branches diverged: " + message;
    case Kind::WorktreeDirty: return message + " has uncommitted changes: " + files;
    case Kind::StashPopConflict:
      return "Merge succeeded but restoring stashed changes caused conflicts in '" + message + "': " + files;
    case Kind::RebaseInProgress: return "Rebase in progress; resolve or abort it before retrying";
    case Kind::UnbornBranch: return "Repository has unborn branch (HEAD points to non-existent ref): " + message;
  }
  return message;
}

}  // namespace zq::git
