// ContainerError: the error of every fallible container operation. Each
// wrapping kind keeps the error it was built from, unchanged, and shows its
// text. Plain value; safe to copy between threads.
#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "db/error.h"
#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "executors/executor_error.h"
#include "git/service/git_service_error.h"
#include "services/attempts/workspace_manager/workspace_error.h"
#include "services/attempts/worktree_manager/worktree_error.h"

namespace zq::services::container {

struct ContainerError {
  enum class Kind {
    GitServiceError,
    Database,
    ExecutorError,
    Worktree,
    Workspace,
    WorkspaceManager,
    Session,
    ExecutionProcess,
    Io,
    KillFailed,
    Other,
  };
  struct Io {
    std::error_code code;
  };
  struct KillFailed {
    std::error_code code;
  };
  struct Other {
    std::string text;
  };
  // Alternatives in the order of Kind.
  using Value = std::variant<git::GitServiceError, db::DbError, executors::ExecutorError, worktree_manager::WorktreeError,
                             db::models::WorkspaceError, workspace_manager::WorkspaceError, db::models::SessionError,
                             db::models::ExecutionProcessError, Io, KillFailed, Other>;

  // Every wrapped error converts (one overload each, so that no conversion
  // is found through another error type's converting constructor).
  ContainerError(git::GitServiceError e) : value(std::move(e)) {}
  ContainerError(db::DbError e) : value(std::move(e)) {}
  ContainerError(executors::ExecutorError e) : value(std::move(e)) {}
  ContainerError(worktree_manager::WorktreeError e) : value(std::move(e)) {}
  ContainerError(db::models::WorkspaceError e) : value(std::move(e)) {}
  ContainerError(workspace_manager::WorkspaceError e) : value(std::move(e)) {}
  ContainerError(db::models::SessionError e) : value(std::move(e)) {}
  ContainerError(db::models::ExecutionProcessError e) : value(std::move(e)) {}
  ContainerError(Io e) : value(e) {}
  ContainerError(KillFailed e) : value(e) {}
  ContainerError(Other e) : value(std::move(e)) {}

  static ContainerError io(std::error_code code) { return Io{code}; }
  static ContainerError kill_failed(std::error_code code) { return KillFailed{code}; }
  static ContainerError other(std::string text) { return Other{std::move(text)}; }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  std::string to_string() const;

  Value value;
};

template <class T>
using ContainerResult = std::expected<T, ContainerError>;

}  // namespace zq::services::container
