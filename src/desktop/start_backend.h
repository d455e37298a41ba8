// Starting the backend from the window without waiting for it: the login
// environment restored first, then the port probe, the exported environment
// and the server on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>

namespace zq::desktop {

// Takes the login shell's environment (at most 3 s) and the detected proxy
// into this process. Call before the window toolkit starts: it writes the
// environment, which no other thread may read meanwhile.
void restore_environment_before_window();

// Called once on the UI thread during set-up. Returns the port at once. `on_stopped` runs on the server thread once the
// server has ended, with its exit status. Throws std::runtime_error when not
// even a system-assigned port binds.
std::uint16_t start_backend_nonblocking(std::function<void(int status)> on_stopped);

}  // namespace zq::desktop
