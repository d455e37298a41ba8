/*
 * Carries out the transport's writes and its teardown. A write is spawned as a coroutine on the
 * socket's executor, waits for the gate, sends all its pieces and then reports to the handler, so
 * start_write returns without waiting for the result.
 */
#include "server/http/ws_transport.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace zq::server::http {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// The guard lives in the coroutine until the write has finished, which keeps the next writer out.
// The list of pieces is owned here, but the bytes, the socket and the gate are only referred to
// and must outlive the write.
asio::awaitable<std::pair<error_code, std::size_t>> ws_transport_write_whole(asio::ip::tcp::socket& socket,
                                                                             utils::AsyncMutex& gate,
                                                                             std::vector<asio::const_buffer> pieces) {
  auto locking = gate.lock();
  auto guard = co_await std::move(locking);
  auto [ec, n] = co_await asio::async_write(socket, pieces, asio::as_tuple(asio::use_awaitable));
  co_return std::pair{ec, n};
}

// Completes on the socket's executor, as the erased handler did: beast posts
// the end of its teardown to the handler's executor, which an erased one
// cannot take.
struct WsTransportTeardownDone {
  using executor_type = asio::ip::tcp::socket::executor_type;
  executor_type executor;
  WsTeardownDone done;
  executor_type get_executor() const noexcept { return executor; }
  void operator()(error_code ec) { std::move(done)(ec); }
};

}  // namespace

void WsTransport::start_write(std::vector<asio::const_buffer> pieces, WriteDone done) {
  asio::co_spawn(socket_.get_executor(), ws_transport_write_whole(socket_, gate_, std::move(pieces)),
                 [done = std::move(done)](std::exception_ptr e, std::pair<error_code, std::size_t> r) mutable {
                   // An exception leaves no result to pass on, so the handler gets
                   // operation_aborted; an ordinary write error arrives in the pair with the count
                   // of bytes sent.
                   if (e) r.first = asio::error::operation_aborted;
                   std::move(done)(r.first, r.second);
                 });
}

void teardown_ws_transport(boost::beast::role_type role, WsTransport& transport, WsTeardownDone done) {
  auto& socket = transport.next_layer();
  // Beast's teardown for a plain TCP socket does the work, hence the inner socket.
  boost::beast::websocket::async_teardown(role, socket, WsTransportTeardownDone{socket.get_executor(), std::move(done)});
}

}  // namespace zq::server::http
