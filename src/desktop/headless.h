// `zelqo-desktop --headless`: the backend alone, without a window. Chooses
// the address, exports the backend's environment and runs the server until
// SIGINT or SIGTERM. Called once from the process entry.
#pragma once

namespace zq::desktop {

// The process's exit status.
int run_headless();

}  // namespace zq::desktop
