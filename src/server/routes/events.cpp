#include "server/routes/events.h"

#include "server/http/websocket.h"
#include "server/routes/handler.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::events {

namespace {

using boost::asio::awaitable;

// The store's messages as encoded server-sent events.
class SseEvents final : public utils::Stream<std::string> {
 public:
  explicit SseEvents(utils::TryStream<utils::LogMsg> messages) : messages_(std::move(messages)) {}
  awaitable<std::optional<std::string>> next() override {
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

class WsFrames final : public utils::Stream<http::FrameItem> {
 public:
  explicit WsFrames(services::events::EventStream items) : items_(std::move(items)) {}
  awaitable<std::optional<http::FrameItem>> next() override {
    auto receiving = items_->next();
    auto item = co_await std::move(receiving);
    if (!item) co_return std::nullopt;
    if (!*item) co_return http::FrameItem(std::unexpected(std::move(item->error())));
    co_return http::FrameItem((*item)->to_ws_message_unchecked());
  }

 private:
  services::events::EventStream items_;
};

awaitable<http::Response> events(const AppState& state, http::Request&) {
  co_return http::Response::sse(std::make_unique<SseEvents>(state.events->msg_store()->history_plus_stream()),
                                state.live.sse_keep_alive);
}

}  // namespace

awaitable<void> serve_list_socket(std::shared_ptr<http::WebSocket> socket,
                                  std::expected<services::events::EventStream, services::events::EventError> stream,
                                  std::string_view what, std::chrono::milliseconds heartbeat) {
  if (!stream) {
    spdlog::warn("{} WS closed: {}", what, stream.error().to_string());
    socket->abort();
    co_return;
  }
  co_await serve_record_socket(std::move(socket), std::move(*stream), heartbeat);
}

awaitable<void> serve_record_socket(std::shared_ptr<http::WebSocket> socket, services::events::EventStream stream,
                                    std::chrono::milliseconds heartbeat) {
  co_await http::forward_with_heartbeat(std::move(socket), std::make_unique<WsFrames>(std::move(stream)), heartbeat);
}

http::Router router(const AppState& state) {
  http::Router inner;
  inner.get("/", bind<events>(state));
  http::Router r;
  r.nest("/events", std::move(inner));
  return r;
}

}  // namespace zq::server::routes::events
