// The /api/memory route family: project memory's chunks, files and legacy
// entries, the embedding cache, unified memory entries and the routes that
// later join the same table (status and mode, search, hot zones, scans,
// research plans). Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::memory {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::memory
