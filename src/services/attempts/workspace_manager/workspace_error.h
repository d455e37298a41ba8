// The workspace manager's error: five kinds with fixed texts, one of which
// carries the worktree manager's error unchanged. Plain value; safe to copy
// between threads.
#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "services/attempts/worktree_manager/worktree_error.h"

namespace zq::services::workspace_manager {

struct WorkspaceError {
  enum class Kind { Worktree, Io, NoRepositories, PartialCreation, InvalidPath };

  Kind kind = Kind::Io;
  std::string message;  // the I/O error's text, or the PartialCreation or InvalidPath text
  std::optional<worktree_manager::WorktreeError> worktree;

  static WorkspaceError from_worktree(worktree_manager::WorktreeError e) {
    return {Kind::Worktree, {}, std::move(e)};
  }
  static WorkspaceError io(std::error_code ec) { return {Kind::Io, ec.message(), {}}; }
  // A blocking job that could not be joined.
  static WorkspaceError background_task_failed() { return {Kind::Io, "background task failed", {}}; }
  static WorkspaceError no_repositories() { return {Kind::NoRepositories, {}, {}}; }
  static WorkspaceError partial_creation(std::string text) { return {Kind::PartialCreation, std::move(text), {}}; }
  static WorkspaceError invalid_path(std::string text) { return {Kind::InvalidPath, std::move(text), {}}; }

  std::string to_string() const;
};

}  // namespace zq::services::workspace_manager
