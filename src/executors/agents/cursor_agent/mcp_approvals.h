// The Cursor agent's per-project MCP approvals: the project slug naming the
// project's directory under ~/.cursor/projects, the approval id of one
// server, the preset servers, and the bootstrap that adds the ids of every
// configured server to the project's "mcp-approvals.json" before each run.
// Bootstraps of one approvals file hold that file's process-wide lock from
// read to rename; the file is replaced in one step.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "executors/agents/cursor_agent/config.h"

namespace zq::executors::agents::cursor_agent {

// Runs of characters other than ASCII letters and digits become one "-",
// without leading or trailing "-"; nothing when no letter or digit is left.
std::optional<std::string> cursor_project_slug(const std::filesystem::path& path);

// "<name>-" and the first 16 hex digits of the SHA-256 of the compact
// {"path": project_path, "server": server_config}, members in stored order;
// nothing when that text cannot be written (invalid UTF-8).
std::optional<std::string> compute_cursor_approval_id(std::string_view server_name,
                                                      const nlohmann::ordered_json& server_config,
                                                      std::string_view project_path);

// {"mcpServers": the preset servers of the Cursor agent}.
nlohmann::ordered_json default_cursor_mcp_servers(const CursorAgent& config);

// The bootstrap; an error is a failed read (other than a missing file), a
// failed directory creation or write.
boost::asio::awaitable<std::expected<void, std::string>> ensure_mcp_server_trust_impl(
    CursorAgent config, std::filesystem::path current_dir);
// The same, its failure only logged: it never stops a run.
boost::asio::awaitable<void> ensure_mcp_server_trust(CursorAgent config, std::filesystem::path current_dir);

}  // namespace zq::executors::agents::cursor_agent
