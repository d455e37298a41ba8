// Provider quota routes under /quotas: the configurations, their
// utilization, the routing history of automatic attempts, the plan presets,
// the scan of installed agent programs and the live usage probes. Stateless
// beyond AppState; the last three touch no database.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::quotas {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::quotas
