/*
 * Turns a workspace error into the text shown for it: a carried worktree error speaks for itself,
 * and the other kinds get a fixed sentence or prefix.
 */
#include "services/attempts/workspace_manager/workspace_error.h"

namespace zq::services::workspace_manager {

std::string WorkspaceError::to_string() const {
  switch (kind) {
    case Kind::Worktree: return worktree ? worktree->to_string() : message;
    case Kind::Io: return "IO error: " + message;
    case Kind::NoRepositories: return "No repositories provided";
    case Kind::PartialCreation: return "Partial workspace creation failed: " + message;
    case Kind::InvalidPath: return "Path safety guard: " + message;
  }
  // Each enumerator returns above, so this serves only a `kind` outside the enumeration.
  return message;
}

}  // namespace zq::services::workspace_manager
