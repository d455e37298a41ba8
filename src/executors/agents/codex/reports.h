// The Markdown answers of /status and /mcp. Pure functions; thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "executors/agents/codex/config.h"
#include "executors/agents/codex/rollout.h"

namespace zq::executors::agents::codex {

// "**Total**", its breakdown, "**Last Turn**", its breakdown, and the context
// window when known.
std::vector<std::string> format_token_usage(const TokenUsageInfo& usage);

// The configuration's model, approvals and sandbox, replaced by the last turn's
// settings when there are any, then the token usage.
std::string format_status(const Codex& config, const std::optional<TurnContextItem>& turn,
                          const std::optional<TokenUsageInfo>& usage);

// `servers`: the app server's MCP server status records in the order received.
std::string format_mcp_status(const std::vector<nlohmann::ordered_json>& servers);

}  // namespace zq::executors::agents::codex
