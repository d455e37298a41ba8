// GET /search: file search across repositories named by id, the best ten
// hits merged. Immutable once built; handlers share the AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::search {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::search
