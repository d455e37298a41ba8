// The two live sockets of the task-attempt routes: the workspace list (a
// snapshot, then the change feed's workspace patches, optionally only the
// archived or the active ones) and one workspace's diff. Both ping after a
// quiet period and end when their client leaves. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

namespace zq::server::routes::task_attempts {

// GET /stream/ws.
boost::asio::awaitable<http::Response> stream_workspaces_ws(const AppState& state, http::Request& req);
// GET /{id}/diff/ws, behind the workspace loader; touches the workspace first.
boost::asio::awaitable<http::Response> stream_task_attempt_diff_ws(const AppState& state, http::Request& req);

}  // namespace zq::server::routes::task_attempts
