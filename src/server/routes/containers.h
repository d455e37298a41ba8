// Container lookup routes under /containers: from a directory path (a
// workspace directory, or a worktree directly inside one) to its attempt's
// ids or its whole context. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::containers {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::containers
