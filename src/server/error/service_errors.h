// The ApiError of the project and repository services' errors and of the git
// service's, with the statuses and messages the route families answer. Pure.
#pragma once

#include "git/service/git_service_error.h"
#include "server/error/api_error.h"
#include "services/project/project_service.h"
#include "services/repo/repo_service.h"

namespace zq::server {

ApiError to_api_error(const services::repo::RepoError& e);
ApiError to_api_error(const services::project::ProjectServiceError& e);
ApiError to_api_error(const git::GitServiceError& e);

}  // namespace zq::server
