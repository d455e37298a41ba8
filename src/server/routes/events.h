// The change feed over HTTP: GET /events streams the events store as
// server-sent events (what it kept, then everything new), and `ws_frames`
// turns a filtered record stream into the frames the live list sockets send.
// Stateless beyond the shared services of AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"
#include "server/http/ws_forward.h"
#include "services/events/event_service.h"

namespace zq::server::routes::events {

http::Router router(const AppState& state);

// Each message as its WebSocket text; an error item stays an error.
utils::BoxedStream<http::FrameItem> ws_frames(services::events::EventStream stream);

}  // namespace zq::server::routes::events
