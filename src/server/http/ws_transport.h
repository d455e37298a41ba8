// What a WebSocket runs over: beast reads through it and writes its own
// frames through it (the handshake's answer, pongs, the reply to a close),
// while the socket's owner frames its texts and pings itself so that several
// go out in one write. Each write reaches the socket whole and one at a
// time, behind `gate()`, so the two kinds never interleave. Used on the
// connection's strand only.
#pragma once

#include "utils/async/async_mutex.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace zq::server::http {

class WsTransport {
 public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;
  using WriteDone = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

  explicit WsTransport(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  boost::asio::ip::tcp::socket& next_layer() noexcept { return socket_; }
  utils::AsyncMutex& gate() noexcept { return gate_; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return socket_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  // Writes all of `buffers` once the gate is free.
  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [this](auto done, const Buffers& b) {
          start_write({boost::asio::buffer_sequence_begin(b), boost::asio::buffer_sequence_end(b)}, std::move(done));
        },
        handler, buffers);
  }

 private:
  void start_write(std::vector<boost::asio::const_buffer> pieces, WriteDone done);

  boost::asio::ip::tcp::socket socket_;
  utils::AsyncMutex gate_;
};

using WsTeardownDone = boost::asio::any_completion_handler<void(boost::system::error_code)>;
void teardown_ws_transport(boost::beast::role_type role, WsTransport& transport, WsTeardownDone done);

// Beast's closing handshake ends the connection through this; a template so
// that it is preferred to beast's catch-all for unknown streams.
template <class Handler>
void async_teardown(boost::beast::role_type role, WsTransport& transport, Handler&& handler) {
  teardown_ws_transport(role, transport, WsTeardownDone(std::forward<Handler>(handler)));
}

}  // namespace zq::server::http
