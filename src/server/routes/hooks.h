// The hook routes under /hooks: one event (/emit) or a list (/emit-batch)
// handed to the skill host's "hooks.emit" in a background task of the
// request, in order, each waited for; the answer (202, or 503 while no skill
// host runs, both empty) comes before any of it is sent. Stateless beyond
// AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::hooks {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::hooks
