#include "server/http/ws_forward.h"

#include "server/http/stream_pump.h"

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include <vector>

namespace zq::server::http {

namespace {

// How far the stream is read ahead while a send waits on the client: what
// arrives meanwhile goes out together in the next write.
constexpr std::size_t kWsForwardAhead = 64 * 1024;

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

// Adds a frame to the batch; an error is logged and skipped.
void add_frame(std::vector<std::string>& batch, FrameItem item) {
  if (!item) {
    spdlog::warn("stream error (skipping): {}", item.error());
    return;
  }
  batch.push_back(std::move(*item));
}

}  // namespace

boost::asio::awaitable<void> forward_with_heartbeat(std::shared_ptr<WebSocket> socket,
                                                    utils::BoxedStream<FrameItem> frames,
                                                    HeartbeatOptions options,
                                                    std::shared_ptr<utils::ReadySignal> close_now) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto pump = std::make_shared<StreamPump<FrameItem>>(ex, std::move(frames), kWsForwardAhead);
  auto client_gone = std::make_shared<bool>(false);
  std::weak_ptr<StreamPump<FrameItem>> watched;
  if (options.end_with_client) watched = pump;
  utils::spawn(ex, discard_incoming(socket, client_gone, watched), "websocket reader");
  if (close_now) utils::spawn(ex, abort_when_raised(socket, close_now), "websocket cut-off");
  auto deadline = std::chrono::steady_clock::now() + options.period;
  std::vector<std::string> batch;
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
    // Whatever else waits already goes out in the same write.
    batch.clear();
    add_frame(batch, std::move(std::get<FrameItem>(next)));
    while (auto more = pump->try_next()) add_frame(batch, std::move(*more));
    if (batch.empty()) continue;
    deadline = std::chrono::steady_clock::now() + options.period;
    if (!co_await socket->send_texts(batch)) break;
  }
  // Ending the connection also ends the reader, which fails on the closed socket.
  socket->abort();
  if (close_now) close_now->raise();
}

}  // namespace zq::server::http
