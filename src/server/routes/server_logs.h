// Server log routes under /server-logs: the daily files "server.log.<date>"
// of the "logs" folder under the working directory, listed, and downloaded
// one day at a time or joined over a range of days. They only read; the
// folder is looked at afresh on every request. Stateless.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::server_logs {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::server_logs
