// Stopping the agents and scripts still running when the backend stops
// serving, whichever way it stops, the attempts' and the assistants' alike:
// they run in process groups of their own and would outlive the application. Called once by the server body; waits at
// most `limit`, and a failure or an overrun is logged, never raised.
#pragma once

#include "services/assistant/ai_agent/ai_agent_dispatcher.h"
#include "services/attempts/container/container_service.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace zq::desktop {

inline constexpr std::chrono::milliseconds kStopProcessesLimit{5000};

// `agents` null: only the attempts' processes.
boost::asio::awaitable<void> stop_running_processes(std::shared_ptr<services::container::ContainerService> containers,
                                                    std::shared_ptr<services::ai_agent::AiAgentDispatcher> agents,
                                                    std::chrono::milliseconds limit = kStopProcessesLimit);

}  // namespace zq::desktop
