// The remote project, status, issue and workspace routes, nested under
// /remote: thin proxies of the shared service, one call each on behalf of the
// signed-in user, its record relayed as `data`. Nothing is stored locally.
// Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::remote {

// The four tables below, merged in this order.
http::Router router(const AppState& state);

http::Router issues_router(const AppState& state);
http::Router projects_router(const AppState& state);
http::Router project_statuses_router(const AppState& state);
http::Router workspaces_router(const AppState& state);

}  // namespace zq::server::routes::remote
