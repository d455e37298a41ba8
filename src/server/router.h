// The whole HTTP application of the backend: every route family under /api
// behind the origin check and the connection token (utils/crypto/api_token.h), the
// two start-up probes and the window's one-time address beside them, the
// cross-origin layer over /api, the skills' pages on their own grants, the static web UI of ZQ_FRONTEND_DIR for
// every other path (to the window's session only), and the DNS-rebinding
// guard over all of it. Built once per server start; immutable afterwards.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"
#include "server/routes/registry.h"

namespace zq::server {

// Reads ZQ_FRONTEND_DIR and HOST once, here. Conflicting routes throw
// std::logic_error (a programming error).
http::Router router(const AppState& state, const routes::RouteRegistry& families = routes::builtin_families());

}  // namespace zq::server
