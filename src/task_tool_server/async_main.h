// The body of the task_tool_server process: logging, discovery of the local
// API, the choice of tool set, then one MCP session over the given pipes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

namespace zq::task_tool_server {

// Ends when the session does; the error is the start-up or handshake failure
// that the process reports after "Error: ".
boost::asio::awaitable<std::expected<void, std::string>> async_main(int in_fd, int out_fd);

}  // namespace zq::task_tool_server
