// The crash-report route under /crash-report: the web UI's crash is accepted
// at once and filed in the background through the state's crash reporter;
// its outcome is only logged. Stateless beyond the reporter's own limits.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::crash_report {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::crash_report
