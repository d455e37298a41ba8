// Tag routes under /tags: prompt snippets listed (optionally filtered by
// name), created, updated and deleted. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::tags {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::tags
