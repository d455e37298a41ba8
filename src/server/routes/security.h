// Security evaluation routes under /security: whether the agent action policy
// of a worktree lets a command run or a file be written unasked. They only
// judge; nothing is changed or kept. Stateless.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::security {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::security
