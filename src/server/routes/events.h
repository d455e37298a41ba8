// The change feed over HTTP: GET /events streams the events store as
// server-sent events (what it kept, then everything new), and
// `serve_list_socket` and `serve_record_socket` forward a filtered record
// stream to a live socket.
// Stateless beyond the shared services of AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"
#include "server/http/ws_forward.h"
#include "services/live/events/event_service.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string_view>

namespace zq::server::routes::events {

http::Router router(const AppState& state);

// Serves a list socket: forwards the opened stream's messages as text frames
// with the heartbeat. A stream that could not be opened is logged as
// "<what> WS closed: <error>" and the connection dropped without a frame.
boost::asio::awaitable<void> serve_list_socket(std::shared_ptr<http::WebSocket> socket,
                                               std::expected<services::events::EventStream,
                                                             services::events::EventError> stream,
                                               std::string_view what, http::HeartbeatOptions heartbeat);

// Forwards an open stream's messages as text frames with the heartbeat.
boost::asio::awaitable<void> serve_record_socket(std::shared_ptr<http::WebSocket> socket,
                                                 services::events::EventStream stream,
                                                 http::HeartbeatOptions heartbeat);

}  // namespace zq::server::routes::events
