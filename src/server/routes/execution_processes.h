// Execution-process routes under /execution-processes: the processes of a
// session, one process, its stop, its repository states and pages of its
// conversation, and the live sockets of its raw output, its conversation and
// the process list of a session. Stateless beyond the shared services of
// AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::execution_processes {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::execution_processes
