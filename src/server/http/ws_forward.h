// The forwarding loop of the live WebSockets: sends each text frame of a
// stream, a Ping with an empty payload after every period without data,
// reads and drops what the client sends, and ends without a close frame when
// a send fails or the stream ends (or, when asked, when the client's side
// ends, or when `close_now` is raised: a client that fell too far behind is
// cut off even while a send waits on it). Runs on the WebSocket's strand.
#pragma once

#include "server/http/websocket.h"
#include "utils/async/ready_signal.h"
#include "utils/async/stream.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace zq::server::http {

// A frame's text, or a stream error's text (logged and skipped).
using FrameItem = std::expected<std::string, std::string>;

struct HeartbeatOptions {
  HeartbeatOptions(std::chrono::milliseconds every = std::chrono::seconds(10)) : period(every) {}  // NOLINT
  // The loop of a list that never ends by itself: it ends as soon as the
  // client's side does, and a failed ping is no news worth a log line.
  static HeartbeatOptions until_client_leaves(std::chrono::milliseconds every) {
    HeartbeatOptions o(every);
    o.end_with_client = true;
    o.log_failed_ping = false;
    return o;
  }

  std::chrono::milliseconds period;
  bool end_with_client = false;  // else a departed client is noticed at the next send
  bool log_failed_ping = true;
};

boost::asio::awaitable<void> forward_with_heartbeat(std::shared_ptr<WebSocket> socket,
                                                    utils::BoxedStream<FrameItem> frames,
                                                    HeartbeatOptions options = {},
                                                    std::shared_ptr<utils::ReadySignal> close_now = nullptr);

}  // namespace zq::server::http
