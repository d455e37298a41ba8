// Starting the backend from the window without waiting for it: the login
// environment restore on one thread, the port probe, the exported
// environment, then the server on a thread of its own. Called once on the
// UI thread during set-up.
#pragma once

#include <cstdint>
#include <functional>

namespace zq::desktop {

// Returns the port at once. `on_stopped` runs on the server thread once the
// server has ended, with its exit status. Throws std::runtime_error when not
// even a system-assigned port binds.
std::uint16_t start_backend_nonblocking(std::function<void(int status)> on_stopped);

}  // namespace zq::desktop
