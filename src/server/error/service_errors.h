// The ApiError of the project and repository services' errors, with the
// statuses and messages the route families answer. Pure.
#pragma once

#include "server/error/api_error.h"
#include "services/app/project/project_service.h"
#include "services/app/repo/repo_service.h"

namespace zq::server {

ApiError to_api_error(const services::repo::RepoError& e);
ApiError to_api_error(const services::project::ProjectServiceError& e);

}  // namespace zq::server
