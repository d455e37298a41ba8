/*
 * Translates the errors of the repository and project services into ApiError by switching on their
 * kind, so that database and IO causes keep their own type and duplicates become conflicts.
 */
#include "server/error/service_errors.h"

namespace zq::server {

ApiError to_api_error(const services::repo::RepoError& e) {
  using Kind = services::repo::RepoError::Kind;
  switch (e.kind()) {
    // The pointer is dereferenced unchecked: a Database kind must carry its DbError.
    case Kind::Database: return ApiError(*e.db_error());
    case Kind::Io: return ApiError::io(e.io_error());
    default: return ApiError::bad_request(e.to_string());
  }
}

ApiError to_api_error(const services::project::ProjectServiceError& e) {
  using Kind = services::project::ProjectServiceError::Kind;
  switch (e.kind()) {
    case Kind::Database: return ApiError(*e.db_error());
    case Kind::Io: return ApiError::io(e.io_error());
    case Kind::Project: return ApiError(*e.project_error());
    case Kind::DuplicateGitRepoPath: return ApiError::conflict("A project with this git repository path already exists");
    case Kind::DuplicateRepositoryName:
      return ApiError::conflict("A repository with this name already exists in the project");
    // A kind without a case, including one added later, answers 400 with its own text.
    default: return ApiError::bad_request(e.to_string());
  }
}

}  // namespace zq::server
