/*
 * Turns the events store into a server-sent event response and feeds record streams to live
 * sockets. The HTTP route wraps the store's history and live messages in a stream that encodes
 * each one as it is pulled. On the socket side, a stream that opened goes through the list
 * function into the record function, which turns it into frames and forwards them with the
 * heartbeat.
 */
#include "server/routes/events.h"

#include "server/http/websocket.h"
#include "server/routes/handler.h"
#include "server/routes/ws_frames.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::events {

namespace {

using boost::asio::awaitable;

// The store's messages as encoded server-sent events.
class SseEvents final : public utils::Stream<std::string> {
 public:
  explicit SseEvents(utils::TryStream<utils::LogMsg> messages) : messages_(std::move(messages)) {}
  awaitable<std::optional<std::string>> next() override {
    // Each item has two layers: no item means the stream has ended, while an item holding an error
    // is skipped and the next one awaited. One bad message therefore does not end the response.
    for (;;) {
      auto receiving = messages_->next();
      auto item = co_await std::move(receiving);
      if (!item) co_return std::nullopt;
      if (*item) co_return (*item)->to_sse_event().encode();
    }
  }

 private:
  utils::TryStream<utils::LogMsg> messages_;
};

awaitable<http::Response> events(const AppState& state, http::Request&) {
  co_return http::Response::sse(std::make_unique<SseEvents>(state.events->msg_store()->history_plus_stream()),
                                state.live.sse_keep_alive);
}

}  // namespace

awaitable<void> serve_list_socket(std::shared_ptr<http::WebSocket> socket,
                                  std::expected<services::events::EventStream, services::events::EventError> stream,
                                  std::string_view what, http::HeartbeatOptions heartbeat) {
  if (!stream) {
    spdlog::warn("{} WS closed: {}", what, stream.error().to_string());
    // The socket is already upgraded here, so an HTTP error status can no longer be sent.
    socket->abort();
    co_return;
  }
  co_await serve_record_socket(std::move(socket), std::move(*stream), heartbeat);
}

awaitable<void> serve_record_socket(std::shared_ptr<http::WebSocket> socket, services::events::EventStream stream,
                                    http::HeartbeatOptions heartbeat) {
  co_await http::forward_with_heartbeat(std::move(socket), ws_frames(std::move(stream)), heartbeat);
}

http::Router router(const AppState& state) {
  http::Router inner;
  inner.get("/", bind<events>(state));
  http::Router r;
  r.nest("/events", std::move(inner));
  return r;
}

}  // namespace zq::server::routes::events
