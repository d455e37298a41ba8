// The terminal route: GET /terminal/ws opens the user's shell on a
// pseudo-terminal inside a workspace and relays its bytes both ways over the
// WebSocket, base64 in JSON text frames. One connection owns one shell, which
// ends with the connection. Stateless beyond the PTY service of AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::terminal {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::terminal
