// The backend server: raises the open-file limit, builds the services,
// binds the listener, publishes the port, serves until SIGINT or SIGTERM and
// then lets requests in flight finish. Reports its progress through
// STARTUP_PHASE (1 to 5). Runs once per process, on a runtime of its own.
#pragma once

#include "desktop/backend_env.h"

namespace zq::desktop {

// Blocks until the server has stopped. 0 after a clean stop, 1 when the
// start failed ("Backend server error: …" is logged).
int run_backend_server(const BackendAddress& address);

}  // namespace zq::desktop
