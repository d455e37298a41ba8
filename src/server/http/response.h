// What a handler answers: a status, header fields and one of four bodies: a
// buffered text, a file range streamed from disk, a server-sent-event stream,
// or a WebSocket session that takes the connection over. Move-only value.
#pragma once

#include "server/http/headers.h"
#include "utils/async/stream.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zq::server::http {

class WebSocket;

struct FileBody {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // Served in place of opening `path`: a file the handler already opened and
  // checked, so that what it checked is what is sent. Closed with the last copy.
  std::shared_ptr<const int> open_fd = {};

  // The whole of the open descriptor `fd`, which the body then owns.
  static FileBody from_open_file(int fd, std::uint64_t length);
};

// Each item is one encoded event ("event: …\ndata: …\n\n"). A comment line is
// sent whenever `keep_alive` passes without an event.
struct SseBody {
  utils::BoxedStream<std::string> events;
  std::chrono::milliseconds keep_alive{15'000};
};

// Runs once the upgrade has been answered; the connection ends with it.
struct WebSocketBody {
  std::function<boost::asio::awaitable<void>(std::shared_ptr<WebSocket>)> session;
};

struct Response {
  unsigned status = 200;
  Headers headers;
  std::variant<std::string, FileBody, SseBody, WebSocketBody> body;

  static Response empty(unsigned status);
  static Response text(unsigned status, std::string body);  // text/plain; charset=utf-8
  static Response json(unsigned status, std::string body);  // application/json
  static Response sse(utils::BoxedStream<std::string> events,
                      std::chrono::milliseconds keep_alive = std::chrono::milliseconds(15'000));
};

}  // namespace zq::server::http
