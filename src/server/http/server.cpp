#include "server/http/server.h"

#include "server/http/connection_deadline.h"
#include "server/http/response_writers.h"
#include "server/http/websocket.h"
#include "server/http/ws_frame_batch.h"
#include "server/http/ws_transport.h"
#include "utils/async/async_mutex.h"
#include "utils/async/runtime_lanes.h"
#include "utils/text/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zq::server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace bws = beast::websocket;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// A strand over the io_context's own executor fits inside any_io_executor's
// buffer; one over the type-erased executor does not, and every copy of it
// (each operation takes several) would allocate.
utils::Executor make_strand(const utils::Executor& ex) {
  if (const auto* io = ex.target<asio::io_context::executor_type>()) return asio::make_strand(*io);
  return asio::make_strand(ex);
}

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHeaderLimit = 64 * 1024;
// Accepting again at once after running out of descriptors fails again: wait,
// longer each time, while held connections end or time out.
constexpr auto kAcceptPauseFirst = std::chrono::milliseconds(50);
constexpr auto kAcceptPauseMax = std::chrono::seconds(1);
constexpr auto kAcceptFailureLogEvery = std::chrono::seconds(10);

class BeastWebSocket final : public WebSocket {
 public:
  // Its own writes try the socket at once (write below); beast's and the
  // reads are asynchronous, which that leaves as they are.
  explicit BeastWebSocket(beast::tcp_stream stream) : ws_(stream.release_socket()) {
    error_code ec;
    ws_.next_layer().next_layer().non_blocking(true, ec);
  }

  bws::stream<WsTransport>& stream() { return ws_; }

  awaitable<bool> send_text(std::string_view text) override {
    WsFrameBatch batch;
    batch.add_text(text);
    auto writing = write(std::move(batch));
    co_return co_await std::move(writing);
  }

  awaitable<bool> send_texts(std::span<const std::string> texts) override {
    WsFrameBatch batch;
    for (const auto& text : texts) batch.add_text(text);
    auto writing = write(std::move(batch));
    co_return co_await std::move(writing);
  }

  awaitable<bool> send_ping() override {
    WsFrameBatch batch;
    batch.add_ping();
    auto writing = write(std::move(batch));
    co_return co_await std::move(writing);
  }

  awaitable<std::optional<Message>> receive() override {
    beast::flat_buffer buffer;
    auto [ec, n] = co_await ws_.async_read(buffer, kTuple);
    if (ec) co_return std::nullopt;
    co_return Message{ws_.got_text(), beast::buffers_to_string(buffer.data())};
  }

  void abort() override {
    error_code ec;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close(ec);
  }

 private:
  // Sends nothing once beast has begun closing (it answered a close frame)
  // or the connection failed, as beast's own writes would not. What the
  // socket takes at once is written there and then: only the rest waits for
  // the reactor, so a frame to a client that keeps up costs no round of it.
  awaitable<bool> write(WsFrameBatch batch) {
    auto& transport = ws_.next_layer();
    utils::AsyncMutex::Guard guard;
    if (auto free = transport.gate().try_lock()) {
      guard = std::move(*free);
    } else {
      auto locking = transport.gate().lock();
      guard = co_await std::move(locking);
    }
    if (!ws_.is_open()) co_return false;
    auto& socket = transport.next_layer();
    auto buffers = batch.buffers();
    error_code ec;
    const std::size_t sent = socket.non_blocking() ? socket.write_some(buffers, ec) : 0;
    if (!ec && sent == asio::buffer_size(buffers)) co_return true;
    if (ec && ec != asio::error::would_block) co_return false;
    auto rest = beast::buffers_suffix<std::vector<asio::const_buffer>>(std::move(buffers));
    rest.consume(sent);
    auto [wec, n] = co_await asio::async_write(socket, rest, kTuple);
    co_return !wec;
  }

  bws::stream<WsTransport> ws_;
};

}  // namespace

struct Server::Impl {
  // What shutdown may do to a connection; only read and written on its strand.
  struct Conn {
    explicit Conn(utils::Executor s) : strand(std::move(s)) {}
    utils::Executor strand;
    bool busy = false;            // a request is being handled: let it finish
    std::function<void()> abort;  // ends what the connection waits on now
  };

  Impl(utils::Executor ex, tcp::acceptor acc, std::shared_ptr<const Service> svc, ConnectionLimits lim)
      : executor(std::move(ex)),
        acceptor(std::move(acc)),
        accept_pause(acceptor.get_executor()),
        service(std::move(svc)),
        limits(lim),
        all_closed(executor, 1) {}

  utils::Executor executor;
  tcp::acceptor acceptor;            // used on its own strand only
  asio::steady_timer accept_pause;   // likewise
  std::shared_ptr<const Service> service;
  const ConnectionLimits limits;
  std::uint16_t port = 0;

  std::mutex mutex;  // guards conns, and stopping's change
  std::atomic<bool> stopping = false;  // read without the lock on every request
  std::list<std::shared_ptr<Conn>> conns;
  asio::experimental::concurrent_channel<void(error_code)> all_closed;

  bool is_stopping() const { return stopping.load(); }

  std::shared_ptr<Conn> add_conn(utils::Executor strand) {
    std::lock_guard lock(mutex);
    if (stopping) return nullptr;
    return conns.emplace_back(std::make_shared<Conn>(std::move(strand)));
  }

  void remove_conn(const std::shared_ptr<Conn>& c) {
    std::lock_guard lock(mutex);
    conns.remove(c);
    if (stopping && conns.empty()) all_closed.try_send(error_code{});
  }
};

namespace {

bool is_head(const Request& req) { return req.method == "HEAD"; }

using Limit = std::chrono::milliseconds;

using Conn = Server::Impl::Conn;

// Requests that readers along the way could take for something else: a
// transfer coding that does not end in chunked leaves the body's end unknown
// (its bytes would be read as the next request), and of two Host fields each
// reader may pick another.
bool ambiguous_request(const bhttp::request_parser<bhttp::empty_body>& parser) {
  const auto& h = parser.get();
  if (h.count(bhttp::field::host) > 1) return true;
  return h.count(bhttp::field::transfer_encoding) > 0 && !parser.chunked();
}

// Notices a client that closes or resets its connection while its request is
// handled, and cancels the handler then. One per connection, touched on its
// strand only; a pending wait keeps it alive.
struct Departure {
  explicit Departure(tcp::socket& s) : socket(&s) {}
  tcp::socket* socket;  // only touched while `request` is the one watched
  asio::cancellation_signal cancel;
  unsigned request = 0;  // moves on when a handler ends: waits armed before do nothing
  bool answering = false;  // the handler of `request` has not returned yet
  bool gone = false;
};

// Not cancelled when the handler ends: the wait then completes with the next
// request's bytes (or the close) and does nothing, which costs less than a
// cancellation for the many handlers that answer at once.
void watch_departure(std::shared_ptr<Departure> d) {
  const unsigned request = d->request;
  tcp::socket& socket = *d->socket;
  socket.async_wait(tcp::socket::wait_read, [d = std::move(d), request](error_code ec) mutable {
    if (ec || d->request != request) return;
    char byte;
    const auto n = ::recv(d->socket->native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return;  // a further request says nothing about the client leaving
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      watch_departure(std::move(d));
      return;
    }
    d->gone = true;
    d->cancel.emit(asio::cancellation_type::terminal);
  });
}

// Watches for the client's departure once the step under way (the handler's
// first) is over, if the handler is still answering then.
void watch_departure_after_this_step(std::shared_ptr<Departure> d) {
  d->answering = true;
  tcp::socket& socket = *d->socket;
  asio::post(socket.get_executor(), [d = std::move(d)]() mutable {
    if (d->answering) watch_departure(std::move(d));
  });
}

// Runs a handler, watching for its client's departure from the handler's
// first wait on: most answer without one, and arming a watch costs a poller
// update per request.
awaitable<Response> answer_watched(awaitable<Response> answering, std::shared_ptr<Departure> d) {
  if (d) watch_departure_after_this_step(d);
  struct Answered {
    Departure* d;
    ~Answered() {
      if (d) d->answering = false;
    }
  } answered{d.get()};
  co_return co_await std::move(answering);
}

// One connection's stream and what its requests share, on the connection's
// strand. Stays where it was made: the deadline and the departure watch hold
// its socket.
struct Connection {
  Connection(Server::Impl* impl, std::shared_ptr<Conn> conn, tcp::socket socket, std::uint16_t local_port)
      : impl(impl),
        conn(std::move(conn)),
        local_port(local_port),
        stream(std::move(socket)),
        // A zero limit would make the timer spin while a longer deadline nears.
        timeout(stream.socket(), std::max(Limit(10), std::min({impl->limits.header, impl->limits.body_read,
                                                               impl->limits.idle, impl->limits.write}))),
        departure(std::make_shared<Departure>(stream.socket())) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Server::Impl* impl;
  std::shared_ptr<Conn> conn;
  std::uint16_t local_port;
  beast::tcp_stream stream;
  ConnectionDeadline timeout;
  beast::flat_buffer buffer;
  std::shared_ptr<Departure> departure;
  // The request under way's, kept for its answer (keep-alive, a WebSocket's accept).
  std::optional<bhttp::request_parser<bhttp::string_body>> parser;
};

// A request read whole and the route's handler for it.
struct Incoming {
  Request req;
  const Handler* handler;
};

// A refusal written, then the connection closed once the client has sent what it meant to.
awaitable<void> refuse(Connection& c, int status, std::string_view text) {
  Response r = Response::text(status, std::string(text));
  if (co_await write_text(c.stream, c.timeout, r, std::string(text), false, false, c.impl->limits.write))
    co_await linger_close(c.stream, c.timeout);
}

// The connection's next request with its body, read within the limits of
// the connection and of its route; nothing once the connection is to end,
// whatever refusal it takes (400, 413) written.
awaitable<std::optional<Incoming>> read_request(Connection& c, bool first) {
  auto& stream = c.stream;
  auto& timeout = c.timeout;
  auto& buffer = c.buffer;
  const auto& lim = c.impl->limits;
  c.parser.reset();
  // A kept-alive connection waits for its next request within the idle
  // limit; a header, once begun (the first from the accept), within its own.
  if (!first && buffer.size() == 0) {
    timeout.expires_after(lim.idle);
    auto [iec, in] = co_await stream.async_read_some(buffer.prepare(4096), kTuple);
    if (iec) co_return std::nullopt;
    buffer.commit(in);
  }
  timeout.expires_after(lim.header);
  bhttp::request_parser<bhttp::empty_body> head_parser;
  head_parser.header_limit(kHeaderLimit);
  head_parser.body_limit(boost::none);  // the route's limit applies once it is known
  auto [hec, hn] = co_await bhttp::async_read_header(stream, buffer, head_parser, kTuple);
  timeout.expires_never();
  if (hec) {
    if (hec != bhttp::error::end_of_stream && hec != asio::error::operation_aborted && hec != asio::error::eof &&
        hec != asio::error::connection_reset && hec != asio::error::bad_descriptor) {
      Response bad = Response::text(400, "Bad Request");
      co_await write_text(stream, timeout, bad, "Bad Request", false, false, lim.write);
    }
    co_return std::nullopt;
  }
  c.conn->busy = true;
  if (ambiguous_request(head_parser)) {
    co_await refuse(c, 400, "Bad Request");
    co_return std::nullopt;
  }

  Request req;
  {
    const auto& h = head_parser.get();
    req.method = std::string(h.method_string());
    req.target = std::string(h.target());
    for (const auto& f : h) req.headers.add(std::string(f.name_string()), std::string(f.value()));
    req.local_port = c.local_port;
  }
  auto match = c.impl->service->find(req.method, req.path());
  req.params = std::move(match.params);

  auto& parser = c.parser.emplace(std::move(head_parser));
  parser.body_limit(match.body_limit);
  constexpr std::string_view kTooLarge = "Failed to buffer the request body: length limit exceeded";
  if (auto len = parser.content_length(); len && *len > match.body_limit) {
    co_await refuse(c, 413, kTooLarge);
    co_return std::nullopt;
  }
  if (!parser.is_done()) {
    if (utils::ascii_iequals(req.header("Expect").value_or(""), "100-continue")) {
      bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, 11};
      timeout.expires_after(lim.write);
      auto [cec, cn] = co_await bhttp::async_write(stream, cont, kTuple);
      if (cec) co_return std::nullopt;
    }
    // A client may send its body slowly, but not stall it.
    error_code bec;
    while (!bec && !parser.is_done()) {
      timeout.expires_after(lim.body_read);
      auto [rec, rn] = co_await bhttp::async_read_some(stream, buffer, parser, kTuple);
      bec = rec;
    }
    timeout.expires_never();
    if (bec == bhttp::error::body_limit) {
      co_await refuse(c, 413, kTooLarge);
      co_return std::nullopt;
    }
    if (bec) co_return std::nullopt;
  }
  req.body = std::move(parser.get().body());
  co_return Incoming{std::move(req), match.handler};
}

// The handler's answer for the request, 500 when it throws; nothing when
// its client left first, which cancels the handler at its next wait.
awaitable<std::optional<Response>> answer_request(Connection& c, Incoming& in) {
  // Bytes of a further request already read say nothing about the client leaving: no watch then.
  auto handled = asio::co_spawn(c.conn->strand,
                                answer_watched((*in.handler)(in.req), c.buffer.size() == 0 ? c.departure : nullptr),
                                asio::bind_cancellation_slot(c.departure->cancel.slot(), kTuple));
  auto [handler_failure, handler_res] = co_await std::move(handled);
  ++c.departure->request;
  if (c.departure->gone) co_return std::nullopt;
  Response res = std::move(handler_res);
  if (handler_failure) {
    try {
      std::rethrow_exception(handler_failure);
    } catch (const std::exception& e) {
      spdlog::error("handler of {} {} failed: {}", in.req.method, in.req.path(), e.what());
      res = Response::empty(500);
    }
  }
  co_return res;
}

// Hands the connection to the WebSocket session the answer carries, for the
// rest of the connection's life.
awaitable<void> run_websocket(Connection& c, Incoming& in, WebSocketBody& ws) {
  c.timeout.release();
  auto socket = std::make_shared<BeastWebSocket>(std::move(c.stream));
  asio::cancellation_signal cancel;
  c.conn->abort = [&] {
    cancel.emit(asio::cancellation_type::terminal);
    socket->abort();
  };
  // Whatever the exit, the abort no longer reaches this frame.
  struct Restore {
    Conn& conn;
    ~Restore() { conn.abort = nullptr; }
  } restore{*c.conn};
  auto [aec] = co_await socket->stream().async_accept(c.parser->get(), kTuple);
  if (aec) co_return;
  c.conn->busy = false;
  if (c.impl->is_stopping()) co_return;
  auto [eptr] =
      co_await asio::co_spawn(c.conn->strand, ws.session(socket),
                              asio::bind_cancellation_slot(cancel.slot(), asio::as_tuple(asio::use_awaitable)));
  if (eptr) {
    try {
      std::rethrow_exception(eptr);
    } catch (const boost::system::system_error& e) {
      if (e.code() != asio::error::operation_aborted) spdlog::warn("WebSocket session ended: {}", e.what());
    } catch (const std::exception& e) {
      spdlog::error("WebSocket session of {} failed: {}", in.req.path(), e.what());
    }
  }
  socket->abort();  // no close frame: the session decided to end
}

// Writes the answer as its body kind asks; whether the connection takes a
// further request. A refused upgrade ends the connection: what the client
// sends next may be WebSocket frames rather than a request.
awaitable<bool> write_response(Connection& c, Incoming& in, Response res) {
  auto& stream = c.stream;
  const auto write_limit = c.impl->limits.write;
  const bool head = is_head(in.req);
  const bool refused_upgrade = in.req.header("Upgrade") && !std::holds_alternative<WebSocketBody>(res.body);
  const bool keep = c.parser->get().keep_alive() && !refused_upgrade && !c.impl->is_stopping();
  bool ok = true;
  if (auto* text = std::get_if<std::string>(&res.body)) {
    ok = co_await write_text(stream, c.timeout, res, std::move(*text), head, keep, write_limit);
  } else if (auto* file = std::get_if<FileBody>(&res.body)) {
    ok = co_await write_file(stream, c.timeout, res, *file, head, keep, write_limit);
  } else if (auto* sse = std::get_if<SseBody>(&res.body)) {
    asio::cancellation_signal cancel;
    c.conn->busy = false;
    if (c.impl->is_stopping()) co_return false;
    c.conn->abort = [&] {
      cancel.emit(asio::cancellation_type::terminal);
      error_code ec;
      stream.socket().close(ec);
    };
    auto [eptr, written] =
        co_await asio::co_spawn(c.conn->strand, write_sse(stream, c.timeout, res, *sse, head, keep, write_limit),
                                asio::bind_cancellation_slot(cancel.slot(), asio::as_tuple(asio::use_awaitable)));
    ok = !eptr && written;
    c.conn->abort = [&stream] {
      error_code ec;
      stream.socket().close(ec);
    };
  } else if (auto* ws = std::get_if<WebSocketBody>(&res.body)) {
    co_await run_websocket(c, in, *ws);
    co_return false;
  }
  c.timeout.expires_never();
  if (!ok || !keep) {
    error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    co_return false;
  }
  co_return true;
}

awaitable<void> run_connection(Server::Impl* impl, std::shared_ptr<Conn> conn, tcp::socket socket,
                               [[maybe_unused]] utils::LaneConnection counted) {
  error_code port_ec;
  const auto local_port = socket.local_endpoint(port_ec).port();
  Connection c(impl, conn, std::move(socket), local_port);
  conn->abort = [&stream = c.stream] {
    error_code ec;
    stream.socket().close(ec);
  };
  // Runs before every exit, on the strand, so a posted abort never touches a dead frame.
  struct Leave {
    Server::Impl* impl;
    std::shared_ptr<Conn> conn;
    ~Leave() {
      conn->abort = nullptr;
      impl->remove_conn(conn);
    }
  } leave{impl, conn};

  for (bool first = true;; first = false) {
    conn->busy = false;
    if (impl->is_stopping()) co_return;
    auto reading = read_request(c, first);
    auto in = co_await std::move(reading);
    if (!in) co_return;
    auto handling = answer_request(c, *in);
    auto res = co_await std::move(handling);
    if (!res) co_return;
    auto writing = write_response(c, *in, std::move(*res));
    if (!co_await std::move(writing)) co_return;
  }
}

awaitable<void> accept_loop(std::shared_ptr<Server::Impl> impl) {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds pause = kAcceptPauseFirst;
  std::optional<Clock::time_point> last_report;
  std::size_t unreported = 0;
  for (;;) {
    // A connection lives on a lane: its steps never wake another thread.
    const auto lane = utils::next_io_lane(impl->executor);
    auto strand = make_strand(lane.executor);
    auto [ec, socket] = co_await impl->acceptor.async_accept(strand, kTuple);
    if (ec) {
      if (!impl->acceptor.is_open() || impl->is_stopping()) co_return;
      // Out of descriptors and the like: keep serving once the pressure is
      // gone, without a log line per attempt.
      if (const auto now = Clock::now(); !last_report || now - *last_report >= kAcceptFailureLogEvery) {
        if (unreported > 0)
          spdlog::warn("accepting a connection failed: {} ({} more failures since the last report)", ec.message(),
                       unreported);
        else
          spdlog::warn("accepting a connection failed: {}", ec.message());
        last_report = now;
        unreported = 0;
      } else {
        ++unreported;
      }
      impl->accept_pause.expires_after(pause);
      co_await impl->accept_pause.async_wait(kTuple);
      pause = std::min<std::chrono::milliseconds>(pause * 2, kAcceptPauseMax);
      continue;
    }
    pause = kAcceptPauseFirst;
    error_code opt_ec;
    socket.set_option(tcp::no_delay(true), opt_ec);
    auto conn = impl->add_conn(strand);
    if (!conn) co_return;
    utils::spawn(strand, run_connection(impl.get(), conn, std::move(socket), utils::LaneConnection(lane)),
                 "http connection");
  }
}

}  // namespace

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { shutdown(); }

std::expected<std::unique_ptr<Server>, std::string> Server::bind(const utils::Executor& ex, std::string_view host,
                                                                 std::uint16_t port,
                                                                 std::shared_ptr<const Service> service,
                                                                 ConnectionLimits limits) {
  tcp::resolver resolver(ex);
  error_code ec;
  auto endpoints = resolver.resolve(std::string(host), std::to_string(port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || endpoints.empty()) return std::unexpected(std::string("could not resolve to any address"));
  std::string last_error;
  for (const auto& entry : endpoints) {
    tcp::acceptor acceptor(make_strand(ex));
    auto ep = entry.endpoint();
    acceptor.open(ep.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      last_error = ec.message();
      continue;
    }
    auto impl = std::make_shared<Impl>(ex, std::move(acceptor), service, limits);
    impl->port = impl->acceptor.local_endpoint().port();
    return std::unique_ptr<Server>(new Server(std::move(impl)));
  }
  return std::unexpected(last_error);
}

std::expected<std::unique_ptr<Server>, std::string> Server::adopt(const utils::Executor& ex, int listening_fd,
                                                                  std::shared_ptr<const Service> service,
                                                                  ConnectionLimits limits) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (listening_fd < 0 || ::getsockname(listening_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    if (listening_fd >= 0) ::close(listening_fd);
    return std::unexpected(std::string("no listening socket to serve on"));
  }
  tcp::acceptor acceptor(make_strand(ex));
  error_code ec;
  acceptor.assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listening_fd, ec);
  if (ec) {
    ::close(listening_fd);
    return std::unexpected(ec.message());
  }
  auto impl = std::make_shared<Impl>(ex, std::move(acceptor), service, limits);
  impl->port = impl->acceptor.local_endpoint().port();
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return impl_->port; }

awaitable<void> Server::serve() {
  auto impl = impl_;
  co_await asio::co_spawn(impl->acceptor.get_executor(), accept_loop(impl), asio::use_awaitable);
  {
    std::lock_guard lock(impl->mutex);
    if (impl->conns.empty()) co_return;
  }
  co_await impl->all_closed.async_receive(kTuple);
}

void Server::shutdown() {
  auto impl = impl_;
  std::vector<std::shared_ptr<Conn>> open;
  {
    std::lock_guard lock(impl->mutex);
    if (impl->stopping) return;
    impl->stopping = true;
    open.assign(impl->conns.begin(), impl->conns.end());
    if (open.empty()) impl->all_closed.try_send(error_code{});
  }
  asio::post(impl->acceptor.get_executor(), [impl] {
    error_code ec;
    impl->acceptor.close(ec);
    impl->accept_pause.cancel();
  });
  for (auto& c : open)
    asio::post(c->strand, [c] {
      if (!c->busy && c->abort) c->abort();
    });
}

}  // namespace zq::server::http
