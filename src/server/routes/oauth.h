// The sign-in routes under /auth: the browser hand-off with the shared
// service (start, and the browser's return with its one-time code), sign-out,
// the sign-in status, and the access token and user id for the web UI.
// Stateless beyond AppState (its client, sign-in context, pending hand-offs,
// settings and analytics).
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::oauth {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::oauth
