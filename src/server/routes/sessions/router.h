// The /api/sessions route family: an attempt's agent conversations listed,
// read and created, continued with follow-ups, rewound to an earlier run,
// handed over to another agent, given a queued message, and asked for a
// review. Routes under /{session_id} get their Session from the loading
// layer. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::sessions {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::sessions
