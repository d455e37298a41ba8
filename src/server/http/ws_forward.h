// The forwarding loop of the live WebSockets: sends each text frame of a
// stream, a Ping with an empty payload after every `heartbeat` without data,
// reads and drops what the client sends, and ends without a close frame when
// a send fails or the stream ends. Runs on the WebSocket's strand.
#pragma once

#include "server/http/websocket.h"
#include "utils/stream.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace zq::server::http {

// A frame's text, or a stream error's text (logged and skipped).
using FrameItem = std::expected<std::string, std::string>;

boost::asio::awaitable<void> forward_with_heartbeat(std::shared_ptr<WebSocket> socket,
                                                    utils::BoxedStream<FrameItem> frames,
                                                    std::chrono::milliseconds heartbeat = std::chrono::seconds(10));

}  // namespace zq::server::http
