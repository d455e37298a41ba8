// Where the local API of zelqo-desktop listens, found once at start-up from
// ZELQO_BACKEND_URL, else the host and port variables, else the port file.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

namespace zq::task_tool_server {

// The base URL, or the failure's description ("Invalid port value '…': …",
// or why the port file could not be read).
boost::asio::awaitable<std::expected<std::string, std::string>> resolve_backend_url();

}  // namespace zq::task_tool_server
