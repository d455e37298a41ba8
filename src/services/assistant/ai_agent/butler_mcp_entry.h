// The "zelqo" MCP server entry that gives an agent the assistant tools:
// `task_tool_server` started in butler mode with the run's assistant and
// execution ids. Used by the butler task's start and by the dispatcher of
// assistant runs. Pure but for the program look-up; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "executors/execution_env.h"

namespace zq::services::ai_agent {

inline constexpr const char* kButlerMcpServerName = "zelqo";

// Where `task_tool_server` is; without it, a warning that the tools will be
// unavailable, and nothing.
std::optional<std::filesystem::path> butler_mcp_server_binary();

// {"type": "stdio", "command": binary, "args": [], "env": {...}}: the env
// holds ZELQO_BUTLER_MODE "true", ZELQO_BACKEND_URL when `backend_url` is
// given (else the server finds the API itself), and ZELQO_ASSISTANT_ID and
// ZELQO_EXECUTION_ID as far as `env` has them.
nlohmann::ordered_json butler_mcp_server_entry(const std::filesystem::path& binary, const executors::ExecutionEnv& env,
                                               const std::optional<std::string>& backend_url);

}  // namespace zq::services::ai_agent
