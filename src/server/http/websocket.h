// WebSocket sessions: the upgrade checks a route makes before it answers with
// a session, and the socket the session then owns. One task reads and one
// task writes at a time (beast's rule); both run on the connection's strand.
#pragma once

#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zq::server::http {

class WebSocket {
 public:
  struct Message {
    bool text = true;
    std::string data;
  };

  virtual ~WebSocket() = default;
  // False when the frame could not be sent.
  virtual boost::asio::awaitable<bool> send_text(std::string_view text) = 0;
  // Each text as a frame of its own, in as few writes as the socket allows;
  // false when they could not all be sent.
  virtual boost::asio::awaitable<bool> send_texts(std::span<const std::string> texts);
  virtual boost::asio::awaitable<bool> send_ping() = 0;  // empty payload
  // The next data message; nothing once the peer closed or the connection failed.
  virtual boost::asio::awaitable<std::optional<Message>> receive() = 0;
  // Ends the connection without a close frame.
  virtual void abort() = 0;
};

using WebSocketSession = std::function<boost::asio::awaitable<void>(std::shared_ptr<WebSocket>)>;

// The upgrade rejection (plain text, 400 or 405) when `req` is not a valid
// WebSocket upgrade request.
std::expected<void, Response> check_upgrade(const Request& req);

// Accepts the upgrade and hands the socket to `session`.
Response upgrade(WebSocketSession session);

}  // namespace zq::server::http
