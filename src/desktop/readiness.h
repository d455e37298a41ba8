// The window side of the start: polling the backend's start-up status,
// reporting progress to the splash window, then opening the main window on
// the backend's page and closing the splash; and keeping a hidden main
// window's page alive. Each runs on a task thread of its own.
#pragma once

#include "desktop/shell/window_shell.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zq::desktop {

struct ReadinessTiming {
  std::chrono::milliseconds limit{30'000};
  std::chrono::milliseconds pause{100};
  std::chrono::milliseconds request{200};
  std::chrono::milliseconds show_delay{800};
};

// `data.phase` of a status reply when it is an unsigned integer.
std::optional<unsigned> parse_startup_phase(std::string_view body);

// The splash page's percentage of a phase: 20, 45, 65, 80, 100 for 1 to 5, else 5.
unsigned phase_progress(unsigned phase);

// The main window: the backend's one-time address, which leads to its page
// with the window's session, and `__ZELQO_BACKEND_PORT` set before the page's scripts.
shell::WindowOptions main_window_options(std::string_view title, std::uint16_t port);

void poll_backend_readiness(shell::WindowShell& shell, std::string title, std::uint16_t port,
                            const ReadinessTiming& timing, std::stop_token stop);

// Every `period`, "void 0" in the hidden main window's page.
void keep_main_window_alive(shell::WindowShell& shell, std::chrono::milliseconds period, std::stop_token stop);

}  // namespace zq::desktop
