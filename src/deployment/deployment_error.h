// DeploymentError: the error of building the deployment and of its
// operations. Each wrapping kind keeps the error it was built from and shows
// its text. Plain value; safe to copy between threads.
#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "db/error.h"
#include "db/models/workspace.h"
#include "executors/executor_error.h"
#include "git/libgit2/git2_error.h"
#include "git/service/git_service_error.h"
#include "services/app/config/config_file.h"
#include "services/attempts/container/container_error.h"
#include "services/attempts/worktree_manager/worktree_error.h"
#include "services/files/filesystem/filesystem_records.h"
#include "services/files/image/image_error.h"

namespace zq::deployment {

struct DeploymentError {
  enum class Kind {
    Io,
    Database,
    Git,
    GitServiceError,
    FilesystemWatcherError,
    Workspace,
    Container,
    Executor,
    Image,
    Filesystem,
    Worktree,
    Event,
    Config,
    RemoteClientNotConfigured,
    Other,
  };
  struct Io {
    std::error_code code;
  };
  // The watcher's and the event service's own texts.
  struct FilesystemWatcherError {
    std::string text;
  };
  struct Event {
    std::string text;
  };
  struct RemoteClientNotConfigured {};
  struct Other {
    std::string text;
  };
  // Alternatives in the order of Kind.
  using Value = std::variant<Io, db::DbError, git::Git2Error, git::GitServiceError, FilesystemWatcherError,
                             db::models::WorkspaceError, services::container::ContainerError, executors::ExecutorError,
                             services::image::ImageError, services::filesystem::FilesystemError,
                             services::worktree_manager::WorktreeError, Event, services::config::ConfigError,
                             RemoteClientNotConfigured, Other>;

  // Every wrapped error converts (one overload each, so that no conversion
  // is found through another error type's converting constructor).
  DeploymentError(Io e) : value(e) {}
  DeploymentError(db::DbError e) : value(std::move(e)) {}
  DeploymentError(git::Git2Error e) : value(std::move(e)) {}
  DeploymentError(git::GitServiceError e) : value(std::move(e)) {}
  DeploymentError(FilesystemWatcherError e) : value(std::move(e)) {}
  DeploymentError(db::models::WorkspaceError e) : value(std::move(e)) {}
  DeploymentError(services::container::ContainerError e) : value(std::move(e)) {}
  DeploymentError(executors::ExecutorError e) : value(std::move(e)) {}
  DeploymentError(services::image::ImageError e) : value(std::move(e)) {}
  DeploymentError(services::filesystem::FilesystemError e) : value(std::move(e)) {}
  DeploymentError(services::worktree_manager::WorktreeError e) : value(std::move(e)) {}
  DeploymentError(Event e) : value(std::move(e)) {}
  DeploymentError(services::config::ConfigError e) : value(std::move(e)) {}
  DeploymentError(RemoteClientNotConfigured e) : value(e) {}
  DeploymentError(Other e) : value(std::move(e)) {}

  static DeploymentError io(std::error_code code) { return Io{code}; }
  static DeploymentError remote_client_not_configured() { return RemoteClientNotConfigured{}; }
  static DeploymentError other(std::string text) { return Other{std::move(text)}; }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  std::string to_string() const;

  Value value;
};

}  // namespace zq::deployment
