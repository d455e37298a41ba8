#include "server/http/ws_forward.h"

#include "server/http/stream_pump.h"

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::http {

namespace {

// Reads and drops the client's frames; then, when the loop waits on the
// client, marks it gone and wakes the loop.
template <class Pump>
boost::asio::awaitable<void> discard_incoming(std::shared_ptr<WebSocket> socket, std::shared_ptr<bool> client_gone,
                                              std::weak_ptr<Pump> pump) {
  for (;;) {
    auto message = co_await socket->receive();
    if (!message) break;
  }
  *client_gone = true;
  if (auto p = pump.lock()) p->wake();
}

// Ends the connection once `close_now` is raised; the forwarding loop raises
// it too as it ends, so this never outlives the loop's connection.
boost::asio::awaitable<void> abort_when_raised(std::shared_ptr<WebSocket> socket,
                                               std::shared_ptr<utils::ReadySignal> close_now) {
  co_await close_now->wait();
  socket->abort();
}

}  // namespace

boost::asio::awaitable<void> forward_with_heartbeat(std::shared_ptr<WebSocket> socket,
                                                    utils::BoxedStream<FrameItem> frames,
                                                    HeartbeatOptions options,
                                                    std::shared_ptr<utils::ReadySignal> close_now) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto pump = std::make_shared<StreamPump<FrameItem>>(ex, std::move(frames));
  auto client_gone = std::make_shared<bool>(false);
  std::weak_ptr<StreamPump<FrameItem>> watched;
  if (options.end_with_client) watched = pump;
  utils::spawn(ex, discard_incoming(socket, client_gone, watched), "websocket reader");
  if (close_now) utils::spawn(ex, abort_when_raised(socket, close_now), "websocket cut-off");
  auto deadline = std::chrono::steady_clock::now() + options.period;
  for (;;) {
    if (options.end_with_client && *client_gone) break;
    auto next = co_await pump->next_until(deadline);
    if (std::holds_alternative<StreamEnd>(next)) break;
    if (std::holds_alternative<DeadlinePassed>(next)) {
      if (options.end_with_client && *client_gone) break;
      deadline += options.period;
      if (!co_await socket->send_ping()) {
        if (options.log_failed_ping) spdlog::debug("WS heartbeat ping send failed, closing connection");
        break;
      }
      continue;
    }
    auto& item = std::get<FrameItem>(next);
    if (!item) {
      spdlog::warn("stream error (skipping): {}", item.error());
      continue;
    }
    deadline = std::chrono::steady_clock::now() + options.period;
    if (!co_await socket->send_text(*item)) break;
  }
  // Ending the connection also ends the reader, which fails on the closed socket.
  socket->abort();
  if (close_now) close_now->raise();
}

}  // namespace zq::server::http
