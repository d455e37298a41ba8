#include "tests/support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#include "utils/crypto/api_token.h"

namespace zq::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace bws = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

// Compares names without regard to case and returns the first match, so of a repeated header only
// the first value is seen.
std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (beast::iequals(k, name)) return v;
  return std::nullopt;
}

namespace {

struct RememberedTokens {
  std::mutex mutex;
  std::map<std::uint16_t, std::string> by_port;
};

// A function-local static is built on first use, with initialisation guarded by the language, so
// callers need no set-up order.
RememberedTokens& remembered_tokens() {
  static RememberedTokens tokens;
  return tokens;
}

// Adds the token unless the caller sends credentials of its own.
void add_credentials(HeaderList& headers, std::uint16_t port, Credentials credentials) {
  if (credentials == Credentials::none) return;
  for (const auto& [k, v] : headers)
    if (beast::iequals(k, "Authorization")) return;
  headers.emplace_back("Authorization", utils::bearer(api_token_for(port)));
}

}  // namespace

std::string api_token_for(std::uint16_t port) {
  {
    auto& tokens = remembered_tokens();
    std::lock_guard lock(tokens.mutex);
    if (auto it = tokens.by_port.find(port); it != tokens.by_port.end()) return it->second;
  }
  // Reached with the lock already released; the table's mutex covers only the lookup and the copy.
  return utils::api_token();
}

void remember_api_token(std::uint16_t port, std::string token) {
  auto& tokens = remembered_tokens();
  std::lock_guard lock(tokens.mutex);
  // The system can hand a port out again, and a plain insert would keep the token of the program
  // that had it before.
  tokens.by_port.insert_or_assign(port, std::move(token));
}

std::string authorization_line(std::uint16_t port) { return "Authorization: " + utils::bearer(api_token_for(port)) + "\r\n"; }

namespace {

std::string host_of(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

tcp::socket connect_socket(asio::io_context& io, std::uint16_t port) {
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  return s;
}

HttpReply to_reply(const bhttp::response<bhttp::string_body>& res) {
  HttpReply out;
  out.status = res.result_int();
  for (const auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = res.body();
  return out;
}

// Runs `io` until `done` or `limit` passes; cancels what is pending then.
template <class Done>
bool run_until(asio::io_context& io, tcp::socket& socket, std::chrono::milliseconds limit, Done done) {
  // A context that ran out of work stays stopped, and run_one_for would then return 0 at once.
  io.restart();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero() || io.run_one_for(left) == 0) {
      if (done()) return true;
      error_code ec;
      // The pending handler refers to locals of the caller, so it is cancelled and run to its end
      // before returning; otherwise it could later write into a dead stack frame. A read that
      // completed just before the cancel still delivers its bytes here, although the result is
      // false.
      socket.cancel(ec);
      io.restart();
      io.run();
      return false;
    }
  }
  return true;
}

}  // namespace

struct HttpClient::Impl {
  std::uint16_t port;
  Credentials credentials;
  asio::io_context io;
  // Declared after `io`, which it is built on, and so destroyed before it.
  tcp::socket socket{io};
  beast::flat_buffer buffer;
  bool closed = false;
};

HttpClient::HttpClient(std::uint16_t port, Credentials credentials) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  impl_->credentials = credentials;
  impl_->socket = connect_socket(impl_->io, port);
}

HttpClient::~HttpClient() = default;

HttpReply HttpClient::request(std::string_view method, std::string_view target, HeaderList headers, std::string body) {
  bhttp::request<bhttp::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  add_credentials(headers, impl_->port, impl_->credentials);
  bool has_host = false;
  for (const auto& [k, v] : headers) has_host = has_host || beast::iequals(k, "Host");
  if (!has_host) req.set(bhttp::field::host, host_of(impl_->port));
  // insert, unlike set, keeps repeated headers, so a caller can send the same name twice.
  for (const auto& [k, v] : headers) req.insert(k, v);
  req.body() = std::move(body);
  // Sets the length header: a POST with an empty body carries Content-Length: 0, a GET without a
  // body carries none.
  if (!req.body().empty() || method == "POST" || method == "PUT" || method == "PATCH") req.prepare_payload();
  bhttp::write(impl_->socket, req);
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // A reply to HEAD may announce a length but has no body; without this the read would wait for
  // bytes that never come.
  parser.skip(method == "HEAD");
  // The buffer outlives the call because a read can take in more than this reply; the surplus
  // serves the next request or read_some.
  bhttp::read(impl_->socket, impl_->buffer, parser);
  return to_reply(parser.get());
}

void HttpClient::send_raw(std::string_view bytes) { asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size())); }

std::string HttpClient::read_some(std::chrono::milliseconds limit) {
  std::string out;
  // Bytes left over from an earlier reply come first, without touching the socket.
  if (impl_->buffer.size() > 0) {
    out = beast::buffers_to_string(impl_->buffer.data());
    impl_->buffer.consume(impl_->buffer.size());
    return out;
  }
  std::array<char, 4096> chunk;
  bool done = false;
  impl_->socket.async_read_some(asio::buffer(chunk), [&](error_code ec, std::size_t n) {
    done = true;
    // An aborted read is this client's own time limit, and the connection stays usable. Any other
    // error, end of stream included, marks it closed.
    if (ec) impl_->closed = ec != asio::error::operation_aborted;
    else out.assign(chunk.data(), n);
  });
  run_until(impl_->io, impl_->socket, limit, [&] { return done; });
  return out;
}

std::string HttpClient::read_until(std::string_view needle, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  // Searches all the text so far, so a needle split over two reads is found: "da" then "ta"
  // matches "data". The result may run on past the needle.
  while (out.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || impl_->closed) break;
    out += read_some(left);
  }
  return out;
}

// A close shows only by reading, so whatever arrives during the wait is discarded; read wanted
// data first.
bool HttpClient::closed_by_server(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!impl_->closed) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    read_some(left);
  }
  return true;
}

HttpReply http_get(std::uint16_t port, std::string_view target, HeaderList headers, Credentials credentials) {
  HttpClient c(port, credentials);
  return c.get(target, std::move(headers));
}

// ---- WebSocket ---------------------------------------------------------------------

struct WsClient::Impl {
  asio::io_context io;
  bws::stream<tcp::socket> ws{io};
  std::deque<Event> events;
  beast::flat_buffer buffer;
  // A read is outstanding in `ws`. It survives a timeout of `next`, and a second must not be
  // started beside it.
  bool reading = false;
  bool ended = false;
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsClient::WsClient(WsClient&&) noexcept = default;
WsClient::~WsClient() = default;

std::expected<WsClient, HttpReply> WsClient::connect(std::uint16_t port, std::string_view target, HeaderList headers,
                                                     Credentials credentials) {
  add_credentials(headers, port, credentials);
  auto impl = std::make_unique<Impl>();
  impl->ws.next_layer() = connect_socket(impl->io, port);
  // Has to be set before the handshake, which calls it to complete the upgrade request.
  impl->ws.set_option(bws::stream_base::decorator([headers](bws::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  bws::response_type res;
  error_code ec;
  impl->ws.handshake(res, host_of(port), target, ec);
  if (ec) {
    HttpReply reply;
    reply.status = res.result_int();
    for (const auto& f : res) reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    // The handshake reads the whole refusal, its body too.
    reply.body = res.body();
    return std::unexpected(reply);
  }
  // Moving the WsClient moves only the owning pointer; the Impl stays where it is on the heap, so
  // this address remains valid.
  Impl* raw = impl.get();
  // Beast runs this during reads and answers pings itself; the callback only queues what came.
  impl->ws.control_callback([raw](bws::frame_type kind, beast::string_view payload) {
    if (kind == bws::frame_type::ping) raw->events.push_back({Event::Kind::ping, std::string(payload)});
    if (kind == bws::frame_type::close) raw->events.push_back({Event::Kind::close_frame, std::string(payload)});
  });
  return WsClient(std::move(impl));
}

void WsClient::send_text(std::string_view text) {
  // The frame type sticks to the stream, so each send sets it anew.
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text.data(), text.size()));
}

void WsClient::send_binary(std::string_view bytes) {
  impl_->ws.binary(true);
  impl_->ws.write(asio::buffer(bytes.data(), bytes.size()));
}

// Hands out queued events first, and otherwise waits on one read. If 100 ms pass without a frame,
// the caller gets `timeout` and the read stays pending, so a frame that comes later goes to a
// later call. `ended` is reported once; after that an empty queue yields `timeout` at once.
WsClient::Event WsClient::next(std::chrono::milliseconds limit) {
  auto& s = *impl_;
  if (s.events.empty() && !s.ended && !s.reading) {
    s.reading = true;
    s.ws.async_read(s.buffer, [&s](error_code ec, std::size_t) {
      s.reading = false;
      if (ec) {
        if (ec == asio::error::operation_aborted) return;
        s.ended = true;
        s.events.push_back({Event::Kind::ended, ec.message()});
        return;
      }
      s.events.push_back({s.ws.got_text() ? Event::Kind::text : Event::Kind::binary,
                          beast::buffers_to_string(s.buffer.data())});
      // async_read appends to the buffer, so without this the next message would begin with this
      // one.
      s.buffer.consume(s.buffer.size());
    });
  }
  if (s.events.empty() && s.reading) {
    s.io.restart();
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Waits for an event, not for the read: a ping queues one while the read is still waiting for
    // a data frame.
    while (s.events.empty()) {
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero() || s.io.run_one_for(left) == 0) break;
    }
  }
  if (s.events.empty()) return {Event::Kind::timeout, {}};
  auto e = std::move(s.events.front());
  s.events.pop_front();
  return e;
}

WsClient::Event WsClient::next_after_pings(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Rounds up so that 0.4 ms left becomes 1 ms, not a zero wait that gives up early. Once the
    // deadline has passed, the clamp to 0 still lets `next` hand out a queued event.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto e = next(std::max(left, std::chrono::milliseconds(0)));
    if (e.kind != Event::Kind::ping) return e;
  }
}

}  // namespace zq::test
