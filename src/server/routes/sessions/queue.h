// The message queue of one session, under /api/sessions/{session_id}/queue:
// read, queue (replacing), cancel, and send now by interrupting the running
// agent. The queue itself is the deployment's QueuedMessageService; the
// router loads the session itself. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::sessions::queue {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::sessions::queue
