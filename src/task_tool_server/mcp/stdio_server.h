// The MCP stdio transport: JSON-RPC 2.0 messages, one per line, read from one
// pipe and answered on another. `serve` performs the initialize handshake
// (answering pings and taking notifications before the initialized one),
// then answers `ping`, `tools/list` and `tools/call` until the input ends;
// several calls run at once on the caller's executor, each on its own strand,
// and their answers are written whole, one line each, under a lock. A batch
// (a JSON array) is answered by one array of its requests' answers. A request
// named by `notifications/cancelled` loses a race against its cancellation:
// the request it has under way to the backend is ended, it sends nothing
// more, and it is left unanswered. Lines over kMaxLineBytes and JSON nested
// deeper than the reader's limit are answered as parse errors, as is text
// that is not UTF-8 (or holds a lone surrogate), with the request's id when
// it can still be read.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "task_tool_server/mcp/tool.h"

namespace zq::task_tool_server::mcp {

inline constexpr std::string_view kProtocolVersion = "2025-03-26";
// The longest input line read; a longer one is dropped as it arrives.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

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
