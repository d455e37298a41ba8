// The handlers of the session routes, for the route table. Each takes the
// shared state and the request; those behind the loading layer find the
// db::models::Session among the request's extensions.
#pragma once

#include "server/app_state.h"
#include "server/error/api_error.h"
#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

namespace zq::server::routes::sessions {

using boost::asio::awaitable;

// Listing, reading and creating.
awaitable<http::Response> get_sessions(const AppState& state, http::Request& req);
awaitable<http::Response> get_session(const AppState& state, http::Request& req);
awaitable<http::Response> create_session(const AppState& state, http::Request& req);

// Continuing, rewinding and handing over a conversation.
awaitable<http::Response> follow_up(const AppState& state, http::Request& req);
awaitable<http::Response> reset_process(const AppState& state, http::Request& req);
awaitable<http::Response> switch_executor(const AppState& state, http::Request& req);

// Reviewing the attempt's changes.
awaitable<http::Response> start_review(const AppState& state, http::Request& req);

// "Workspace not found" (400).
ApiError workspace_not_found();
// {"type": "process_already_running"} in `error_data`: a run of the workspace
// other than a dev server is going on.
http::Response process_already_running();

}  // namespace zq::server::routes::sessions
