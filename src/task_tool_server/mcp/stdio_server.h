// The MCP stdio transport: JSON-RPC 2.0 messages, one per line, read from one
// pipe and answered on another. `serve` performs the initialize handshake,
// then answers `ping`, `tools/list` and `tools/call` until the input ends;
// several calls run at once on the caller's executor and their answers are
// written whole, one line each, under a lock.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "task_tool_server/mcp/tool.h"

namespace zq::task_tool_server::mcp {

inline constexpr std::string_view kProtocolVersion = "2025-03-26";

// What `initialize` answers besides the protocol version and capabilities.
struct ServerInfo {
  std::string name;
  std::string version;
  std::optional<std::string> instructions;
};

// Why the session could not start.
struct ServeError {
  std::string message;  // for the user
  std::string debug;    // for the log
};

// Serves until `in_fd` ends, then waits for the calls still running. Fails
// only when the handshake does. The table and info must outlive the call.
awaitable<std::expected<void, ServeError>> serve(int in_fd, int out_fd, const ServerInfo& info,
                                                 const ToolTable& tools);

}  // namespace zq::task_tool_server::mcp
