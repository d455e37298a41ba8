// Stopping the agents and scripts still running when the backend stops
// serving, whichever way it stops: they run in process groups of their own
// and would outlive the application. Bounded to a few seconds. Called once by
// the server body. Until the container service exists there is nothing to stop.
#pragma once

#include "server/app_state.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace zq::desktop {

inline constexpr auto kStopProcessesLimit = std::chrono::seconds(5);

boost::asio::awaitable<void> stop_running_processes(const server::AppState& state);

}  // namespace zq::desktop
