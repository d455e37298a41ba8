// Scratch routes under /scratch: the web UI's drafts listed, read, created,
// written and deleted by (kind, id), and one record followed live over a
// WebSocket. A session's follow-up draft cannot change while a message of the
// session is queued. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::scratch {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::scratch
