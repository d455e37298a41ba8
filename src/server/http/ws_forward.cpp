#include "server/http/ws_forward.h"

#include "server/http/stream_pump.h"

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::http {

namespace {

boost::asio::awaitable<void> discard_incoming(std::shared_ptr<WebSocket> socket) {
  for (;;) {
    auto message = co_await socket->receive();
    if (!message) co_return;
  }
}

}  // namespace

boost::asio::awaitable<void> forward_with_heartbeat(std::shared_ptr<WebSocket> socket,
                                                    utils::BoxedStream<FrameItem> frames,
                                                    std::chrono::milliseconds heartbeat) {
  auto ex = co_await boost::asio::this_coro::executor;
  utils::spawn(ex, discard_incoming(socket), "websocket reader");
  StreamPump<FrameItem> pump(ex, std::move(frames));
  auto deadline = std::chrono::steady_clock::now() + heartbeat;
  for (;;) {
    auto next = co_await pump.next_until(deadline);
    if (std::holds_alternative<StreamEnd>(next)) break;
    if (std::holds_alternative<DeadlinePassed>(next)) {
      deadline += heartbeat;
      if (!co_await socket->send_ping()) {
        spdlog::debug("WS heartbeat ping send failed, closing connection");
        break;
      }
      continue;
    }
    auto& item = std::get<FrameItem>(next);
    if (!item) {
      spdlog::warn("stream error (skipping): {}", item.error());
      continue;
    }
    deadline = std::chrono::steady_clock::now() + heartbeat;
    if (!co_await socket->send_text(*item)) break;
  }
  // Ending the connection also ends the reader, which fails on the closed socket.
  socket->abort();
}

}  // namespace zq::server::http
