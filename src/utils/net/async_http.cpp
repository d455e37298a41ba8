/*
 * Sends HTTP/1.1 requests over plain TCP as coroutines and reads replies whole or piece by piece.
 * Client::open parses the URL, creates a Connection on a strand of its own and runs the exchange
 * up to the response headers; the Reply then pulls the body through the same connection. Each
 * network step goes through async_http_on_strand, which also carries the caller's cancellation
 * over. Once `broken` is set, the connection delivers no more body.
 */
#include "utils/net/async_http.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>

#include <array>

#include "utils/text/percent_encoding.h"
#include "utils/text/text.h"

namespace zq::utils::async_http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// `host` goes to the resolver without IPv6 brackets, while `host_header` keeps the authority
// exactly as the URL gave it.
struct AsyncHttpTarget {
  std::string host;
  std::string port;
  std::string host_header;
  std::string target;  // path and query
};

// "http://host[:port][/path]": the path is kept as given, the query appended.
std::optional<AsyncHttpTarget> async_http_parse(const Request& request) {
  constexpr std::string_view kScheme = "http://";
  std::string_view url = request.url;
  // `<=` also turns away a URL that consists of the scheme alone. The scheme may be in either
  // case.
  if (url.size() <= kScheme.size() || !ascii_iequals(url.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  const auto authority_end = url.find_first_of("/?#");
  const std::string_view authority = url.substr(0, authority_end);
  std::string_view rest = authority_end == std::string_view::npos ? std::string_view() : url.substr(authority_end);
  // User information before an '@' is not supported, and neither is a fragment directly after the
  // authority.
  if (authority.empty() || authority.find('@') != std::string_view::npos || rest.starts_with("#")) return std::nullopt;
  AsyncHttpTarget out;
  out.host_header = std::string(authority);
  std::string_view host = authority, port = "80";
  // A bracketed IPv6 host contains colons itself, so the port is looked for only after the closing
  // bracket.
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(":")) return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  out.host = std::string(host);
  out.port = std::string(port);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  // The request target must start with a slash. "h:81?x=1#f" after the scheme gives host "h", port
  // "81" and target "/?x=1"; the fragment is not sent.
  out.target = rest.empty() || rest.starts_with("?") ? "/" + std::string(rest) : std::string(rest);
  // Joins the extra parameters with '&' when the URL already brought a query, otherwise with '?'.
  if (!request.query.empty()) {
    out.target += out.target.find('?') == std::string::npos ? '?' : '&';
    out.target += encode_form(request.query);
  }
  return out;
}

Failure async_http_failure(Failure::Kind kind, const Request& request, std::string detail) {
  return Failure{kind, request.url, std::move(detail)};
}

// A timeout overrides the kind the caller passed, so an expired deadline is reported alike in each
// phase.
Failure async_http_failure(Failure::Kind kind, const Request& request, const boost::system::error_code& ec) {
  if (ec == beast::error::timeout) kind = Failure::Kind::timeout;
  return async_http_failure(kind, request, ec.message());
}

}  // namespace

// One request's connection, its parser and what is left of its body. Every
// step runs as a task on `strand`; the task keeps the connection alive.
struct Reply::Connection {
  // `stream` is built from the member `strand`, so `strand` has to stay declared before it; the
  // parameter `s` is already moved from by then.
  Connection(asio::strand<asio::any_io_executor> s, Request r)
      : strand(std::move(s)), request(std::move(r)), stream(strand) {
    // Lifts the parser's default size limit, which would cut off long replies and endless streams.
    parser.body_limit(boost::none);
  }

  // Called before each stream operation. The deadline is a fixed point in time, so arming again
  // does not extend it; without one, the stream's timer is switched off.
  void arm() {
    if (request.deadline)
      stream.expires_at(*request.deadline);
    else
      stream.expires_never();
  }

  asio::strand<asio::any_io_executor> strand;
  Request request;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::buffer_body> parser;
  bool broken = false;  // a step failed or was cancelled: nothing more is read
};

namespace {

using Connection = Reply::Connection;

// Resolves, connects, writes the request and reads the response headers, leaving the body unread.
// The first failing step ends the exchange with its error.
asio::awaitable<std::expected<void, Failure>> async_http_exchange(std::shared_ptr<Connection> c, AsyncHttpTarget target,
                                                                  std::shared_ptr<const Headers> headers) {
  boost::system::error_code ec;
  tcp::resolver resolver(c->strand);
  auto endpoints =
      co_await resolver.async_resolve(target.host, target.port, asio::redirect_error(asio::use_awaitable, ec));
  // A cancellation that came between two steps had no operation of the stream
  // to cut short: it holds at the next step instead.
  const auto cut_short = [&] {
    // An error the step reported itself is kept; `broken` fills in only when there was none.
    if (!ec && c->broken) ec = asio::error::operation_aborted;
    return static_cast<bool>(ec);
  };
  if (cut_short()) co_return std::unexpected(async_http_failure(Failure::Kind::send, c->request, ec));
  c->arm();
  co_await c->stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (cut_short()) co_return std::unexpected(async_http_failure(Failure::Kind::send, c->request, ec));

  bhttp::request<bhttp::string_body> out(bhttp::string_to_verb(c->request.method), target.target, 11);
  // A method Beast has no verb for is sent by its own text.
  if (out.method() == bhttp::verb::unknown) out.method_string(c->request.method);
  out.set(bhttp::field::host, target.host_header);
  // set() replaces a field of the same name, so the order is a precedence: the client's defaults
  // override Host, and the request's own headers override the defaults.
  for (const auto& [name, value] : *headers) out.set(name, value);
  for (const auto& [name, value] : c->request.headers) out.set(name, value);
  if (c->request.json_body) {
    // Set after the header loops, so with a JSON body this content type wins over one given by the
    // caller.
    out.set(bhttp::field::content_type, "application/json");
    out.body() = *c->request.json_body;
  }
  // Derives the body's length header, so it has to run after the body is assigned.
  out.prepare_payload();
  c->arm();
  co_await bhttp::async_write(c->stream, out, asio::redirect_error(asio::use_awaitable, ec));
  if (cut_short()) co_return std::unexpected(async_http_failure(Failure::Kind::send, c->request, ec));
  c->arm();
  co_await bhttp::async_read_header(c->stream, c->buffer, c->parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(async_http_failure(Failure::Kind::send, c->request, ec));
  co_return std::expected<void, Failure>{};
}

// The next piece of the body; nothing once it is complete.
asio::awaitable<std::expected<std::optional<std::string>, Failure>> async_http_read_piece(std::shared_ptr<Connection> c) {
  std::array<char, 16384> piece;
  for (;;) {
    // Tested before the parser's state, so a connection cut short reports an error and is not
    // taken for a complete body.
    if (c->broken) co_return std::unexpected(async_http_failure(Failure::Kind::body, c->request, "connection closed"));
    if (c->parser.is_done()) co_return std::optional<std::string>();
    auto& body = c->parser.get().body();
    // The parser moves this pointer on and lowers the size as it fills the array, so both are
    // reset before each read.
    body.data = piece.data();
    body.size = piece.size();
    boost::system::error_code ec;
    c->arm();
    // Whatever arrived: a stream of events must not wait for a full buffer.
    co_await bhttp::async_read_some(c->stream, c->buffer, c->parser, asio::redirect_error(asio::use_awaitable, ec));
    // need_buffer says that the array is full while more body follows; that is a normal piece, not
    // a failure.
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) {
      c->broken = true;
      co_return std::unexpected(async_http_failure(Failure::Kind::body, c->request, ec));
    }
    // `body.size` is now the room left: with 16000 of 16384 bytes still free, 384 arrived. A read
    // may yield no body bytes at all, and then the loop goes on.
    const std::size_t n = piece.size() - body.size;
    if (n > 0) co_return std::optional<std::string>(std::string(piece.data(), n));
  }
}

template <class T>
asio::awaitable<T> async_http_on_strand(std::shared_ptr<Connection> c, asio::awaitable<T> step) {
  // A cancellation of the caller cancels the connection's pending operation on
  // the strand, so it never runs beside the step's own completion; a step cut
  // short leaves the connection unusable. The step is spawned with no
  // cancellation slot of its own: co_spawn's forwarding of one can run after
  // the signal it forwards to was freed with the finished step.
  struct MarkBroken {
    // A plain pointer suffices, since the parameter `c` outlives this local. The destructor also
    // covers an exception or a destroyed coroutine, as `done` is set only after the step has
    // returned.
    Connection* c;
    bool done = false;
    ~MarkBroken() {
      if (!done) c->broken = true;
    }
  } mark{c.get()};
  auto strand = c->strand;
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  auto caller = state.slot();
  // The slot is connected only when the caller can be cancelled. The handler holds a weak pointer,
  // so it does not keep a finished connection alive.
  if (caller.is_connected())
    caller.assign([weak = std::weak_ptr<Connection>(c), strand](asio::cancellation_type) {
      asio::dispatch(strand, [weak] {
        if (auto c = weak.lock()) {
          // Set along with the cancel because the stream may have no operation pending at this
          // moment; the next check of `broken` then ends the step.
          c->broken = true;
          c->stream.cancel();
        }
      });
    });
  auto op = asio::co_spawn(strand, std::move(step), asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
  T out = co_await std::move(op);
  // Removes the handler once the step is over, so a later cancellation of the caller does not hit
  // this connection.
  if (caller.is_connected()) caller.clear();
  mark.done = true;
  co_return out;
}

// Turns the rest of a reply into a stream. A failure is delivered as one error item, after which
// the stream is at its end.
class AsyncHttpChunks final : public Stream<std::expected<std::string, IoError>> {
 public:
  explicit AsyncHttpChunks(std::shared_ptr<Connection> c) : c_(std::move(c)) {}

  asio::awaitable<std::optional<std::expected<std::string, IoError>>> next() override {
    if (!c_) co_return std::nullopt;
    // The local copy keeps the connection alive for the step, independent of `c_`.
    auto c = c_;
    auto op = async_http_on_strand(c, async_http_read_piece(c));
    auto piece = co_await std::move(op);
    if (!piece) {
      c_.reset();
      co_return std::unexpected(IoError{IoError::Kind::other, piece.error().text() + ": " + piece.error().detail});
    }
    if (!*piece) {
      c_.reset();
      co_return std::nullopt;
    }
    co_return std::move(**piece);
  }

 private:
  std::shared_ptr<Connection> c_;  // null once the body ended or broke
};

}  // namespace

// Tab and bytes from 0x80 up are allowed. CR and LF are refused because they would end the header
// line within the value.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

Reply::Reply(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&&) noexcept = default;
Reply::~Reply() = default;

// Reads the headers the exchange has already parsed. It needs the connection, so it must not be
// called after into_chunks.
long Reply::status() const { return static_cast<long>(connection_->parser.get().result_int()); }

std::string Reply::status_text() const { return fmt::format("{} {}", status(), http::reason_phrase(status())); }

std::optional<std::string> Reply::header(std::string_view name) const {
  const auto& fields = connection_->parser.get();
  const auto found = fields.find(beast::string_view(name.data(), name.size()));
  if (found == fields.end()) return std::nullopt;
  return std::string(found->value());
}

// Collects pieces until the body is complete. If one fails, the text gathered so far is dropped
// and just the failure is returned.
asio::awaitable<std::expected<std::string, Failure>> Reply::text() {
  std::string out;
  for (;;) {
    auto c = connection_;
    auto op = async_http_on_strand(c, async_http_read_piece(c));
    auto piece = co_await std::move(op);
    if (!piece) co_return std::unexpected(std::move(piece.error()));
    if (!*piece) co_return out;
    out += **piece;
  }
}

// Gives the connection away, so status and headers have to be read before this call.
TryStream<std::string> Reply::into_chunks() && { return std::make_unique<AsyncHttpChunks>(std::move(connection_)); }

// Default headers are checked once here, which is why open checks just those of the request. No
// URL exists yet, so the failure carries an empty one.
std::expected<Client, Failure> Client::create(Headers default_headers) {
  for (const auto& [name, value] : default_headers)
    if (!valid_header_value(value))
      return std::unexpected(Failure{Failure::Kind::build, {}, fmt::format("invalid value for header {}", name)});
  return Client(std::make_shared<const Headers>(std::move(default_headers)));
}

asio::awaitable<std::expected<Reply, Failure>> Client::open(Request request) const {
  // Must happen before `request` is moved into the connection; the parsed target owns its strings
  // and survives that move.
  auto target = async_http_parse(request);
  if (!target) co_return std::unexpected(async_http_failure(Failure::Kind::build, request, "unusable URL"));
  for (const auto& [name, value] : request.headers)
    if (!valid_header_value(value))
      co_return std::unexpected(async_http_failure(Failure::Kind::build, request, fmt::format("invalid value for header {}", name)));
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto c = std::make_shared<Connection>(std::move(strand), std::move(request));
  auto op = async_http_on_strand(c, async_http_exchange(c, std::move(*target), headers_));
  auto exchanged = co_await std::move(op);
  if (!exchanged) co_return std::unexpected(std::move(exchanged.error()));
  // The body is still unread at this point and arrives as the Reply asks for it.
  co_return Reply(std::move(c));
}

// Opens the reply and reads its whole body. An HTTP error status is not a Failure: it comes back
// in `status` like any other, and a missing Content-Type becomes an empty string.
asio::awaitable<std::expected<http::Response, Failure>> Client::send(Request request) const {
  auto opening = open(std::move(request));
  auto reply = co_await std::move(opening);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  http::Response out;
  out.status = reply->status();
  out.content_type = reply->header("Content-Type").value_or("");
  auto reading = reply->text();
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(std::move(body.error()));
  out.body = std::move(*body);
  co_return out;
}

}  // namespace zq::utils::async_http
