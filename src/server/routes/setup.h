// Set-up routes under /setup: the first-run environment check, the
// installation of Node.js and the npm mirror with live progress, and the
// coding agents recommended for the network region. Stateless beyond the
// state's set-up settings; each installation is a task of its own.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::setup {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::setup
