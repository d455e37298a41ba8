// `zelqo-desktop` with a window: crash reporting and the fatal-error hook,
// the window shell on GTK, set-up, the event loop, and on the way out the
// backend's stop (agents included), bounded. Called once from the process
// entry on the main thread.
#pragma once

#include <string>
#include <vector>

namespace zq::desktop {

// The process's exit status. Ends at once, naming --headless, without a display.
int run_window(std::vector<std::string> argv);

}  // namespace zq::desktop
