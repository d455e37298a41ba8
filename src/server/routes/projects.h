// The project routes under /projects: list, read, create, change and delete
// projects, list, read, link and unlink their repositories, and search files
// across them. Immutable once built; handlers share the AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::projects {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::projects
