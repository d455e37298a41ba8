// The handlers of the settings route family, one file per group: system
// information and sounds, the settings update, agent profiles and MCP
// servers, availability and slash commands. Each is a coroutine over the
// shared AppState; the settings are only ever read through their lock and
// copied before any wait.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "server/app_state.h"
#include "server/http/request.h"
#include "server/http/response.h"

namespace zq::server::routes::config {

using boost::asio::awaitable;

awaitable<http::Response> get_user_system_info(const AppState& state, http::Request& req);
awaitable<http::Response> get_sound(const AppState& state, http::Request& req);
awaitable<http::Response> update_config(const AppState& state, http::Request& req);
awaitable<http::Response> get_profiles(const AppState& state, http::Request& req);
awaitable<http::Response> update_profiles(const AppState& state, http::Request& req);
awaitable<http::Response> get_mcp_servers(const AppState& state, http::Request& req);
awaitable<http::Response> update_mcp_servers(const AppState& state, http::Request& req);
awaitable<http::Response> check_editor_availability(const AppState& state, http::Request& req);
awaitable<http::Response> check_agent_availability(const AppState& state, http::Request& req);
awaitable<http::Response> get_available_agents(const AppState& state, http::Request& req);
awaitable<http::Response> stream_agent_slash_commands_ws(const AppState& state, http::Request& req);

}  // namespace zq::server::routes::config
