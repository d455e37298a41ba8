// ApiError: the error of every route handler, and its answer: one HTTP status
// and one user message per kind, sent in the ApiResponse envelope with
// `success` false. Kinds whose subsystem does not exist yet join as their
// errors do. Plain value; thread-safe to copy.
#pragma once

#include "db/error.h"
#include "db/models/execution_process.h"
#include "db/models/project.h"
#include "db/models/repo.h"
#include "db/models/scratch.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "deployment/deployment_error.h"
#include "executors/command_build_error.h"
#include "executors/executor_error.h"
#include "git/service/git_service_error.h"
#include "server/http/multipart.h"
#include "server/http/response.h"
#include "services/app/config/config_file.h"
#include "services/app/config/editor/editor_open_error.h"
#include "services/attempts/container/container_error.h"
#include "services/attempts/git_host/error.h"
#include "services/remote/migration/migration_error.h"
#include "services/remote/remote_client/remote_client.h"

#include <string>
#include <system_error>
#include <variant>

namespace zq::server {

class ApiError {
 public:
  struct Io {
    std::error_code code;
  };
  struct Unauthorized {};
  struct BadRequest {
    std::string text;
  };
  struct Conflict {
    std::string text;
  };
  // A record the request names does not exist.
  struct NotFound {
    std::string text;
  };
  struct Forbidden {
    std::string text;
  };
  struct Internal {
    std::string text;
  };
  struct WorktreeCreationFailed {
    std::string text;
  };

  using Kind = std::variant<db::models::ProjectError, db::models::RepoError, db::models::WorkspaceError,
                            db::models::SessionError, db::models::ExecutionProcessError, executors::ExecutorError,
                            db::DbError, services::git_host::GitHostError, http::MultipartError, Io, Unauthorized,
                            BadRequest, Conflict, NotFound,
                            Forbidden, executors::CommandBuildError, Internal, WorktreeCreationFailed,
                            deployment::DeploymentError, services::container::ContainerError,
                            services::config::ConfigError, services::config::editor::EditorOpenError,
                            services::remote_client::RemoteClientError,
                            db::models::ScratchError, git::GitServiceError,
                            services::migration::MigrationError>;

  ApiError(db::models::ProjectError e) : kind_(std::move(e)) {}
  ApiError(db::models::RepoError e) : kind_(std::move(e)) {}
  ApiError(db::models::WorkspaceError e) : kind_(std::move(e)) {}
  ApiError(db::models::SessionError e) : kind_(std::move(e)) {}
  ApiError(db::models::ExecutionProcessError e) : kind_(std::move(e)) {}
  ApiError(executors::ExecutorError e) : kind_(std::move(e)) {}
  ApiError(db::DbError e) : kind_(std::move(e)) {}
  ApiError(http::MultipartError e) : kind_(std::move(e)) {}
  ApiError(services::git_host::GitHostError e) : kind_(std::move(e)) {}
  ApiError(executors::CommandBuildError e) : kind_(std::move(e)) {}
  // A shared API that is not set up is the user's to fix: a bad request.
  ApiError(deployment::DeploymentError e);
  ApiError(services::container::ContainerError e) : kind_(std::move(e)) {}
  ApiError(services::config::ConfigError e) : kind_(std::move(e)) {}
  ApiError(services::config::editor::EditorOpenError e) : kind_(std::move(e)) {}
  ApiError(services::remote_client::RemoteClientError e) : kind_(std::move(e)) {}
  ApiError(db::models::ScratchError e) : kind_(std::move(e)) {}
  ApiError(git::GitServiceError e) : kind_(std::move(e)) {}
  ApiError(services::migration::MigrationError e) : kind_(std::move(e)) {}
  ApiError(Kind kind) : kind_(std::move(kind)) {}

  static ApiError io(std::error_code code) { return Kind(Io{code}); }
  static ApiError unauthorized() { return Kind(Unauthorized{}); }
  static ApiError bad_request(std::string text) { return Kind(BadRequest{std::move(text)}); }
  static ApiError conflict(std::string text) { return Kind(Conflict{std::move(text)}); }
  static ApiError not_found(std::string text) { return Kind(NotFound{std::move(text)}); }
  static ApiError forbidden(std::string text) { return Kind(Forbidden{std::move(text)}); }
  static ApiError internal(std::string text) { return Kind(Internal{std::move(text)}); }
  static ApiError worktree_creation_failed(std::string text) { return Kind(WorktreeCreationFailed{std::move(text)}); }

  const Kind& kind() const { return kind_; }
  // The kind's name as log lines show it ("Database", "BadRequest", …).
  std::string_view kind_name() const;
  // How log lines show the error: "Bad request: …", "IO error: …", or the
  // carried error's own text.
  std::string to_string() const;

  // The status and envelope the client receives. An error answered as an
  // internal failure is logged here, at error level, with its kind and text;
  // the client sees only the fixed message.
  http::Response into_response() const;

 private:
  Kind kind_;
};

inline constexpr std::string_view kInternalMessage = "An internal error occurred. Please try again.";

}  // namespace zq::server
