// The start of assistant mode (ZELQO_BUTLER_MODE set): the assistant id from
// ZELQO_ASSISTANT_ID, else from the local API's bootstrap route, tried three
// times a second apart.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>

#include "task_tool_server/agent_server.h"

namespace zq::task_tool_server {

// The built-in assistant's id, or "Failed to fetch assistant_id after 3
// attempts: " and the last attempt's failure.
boost::asio::awaitable<std::expected<std::string, std::string>> bootstrap_assistant_id(std::string base_url);

boost::asio::awaitable<std::expected<std::unique_ptr<AgentServer>, std::string>> start_assistant_mode(
    std::string base_url);

}  // namespace zq::task_tool_server
