/*
 * Turns a Response into bytes on a beast stream, one coroutine for each kind of body, and drains a
 * connection before it closes. Text goes out behind a head built by append_response_head when that
 * succeeds, and through beast's serializer otherwise; files and event streams send their head
 * through beast, then write the body piece by piece. Socket errors come back as false rather than
 * as exceptions. The writers leave the deadline running when they return, so the caller has to
 * clear or renew it; linger_close clears its own.
 */
#include "server/http/response_writers.h"

#include "server/http/response_head.h"
#include "server/http/stream_pump.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zq::server::http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kWriteResult = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kFileChunk = 64 * 1024;

// insert keeps fields of one name side by side, as several Set-Cookie fields need, where set would
// leave one. Callers add the length or the chunked coding afterwards, so theirs is the framing
// that counts.
template <class Body>
void apply_headers(bhttp::response<Body>& r, const Response& res, bool keep_alive) {
  r.version(11);
  r.result(res.status);
  for (const auto& [k, v] : res.headers) r.insert(k, v);
  r.keep_alive(keep_alive);
}

}  // namespace

awaitable<bool> write_text(boost::beast::tcp_stream& stream, ConnectionDeadline& timeout, Response& res, std::string body,
                           bool head, bool keep, std::chrono::milliseconds limit) {
  timeout.expires_after(limit);
  std::string wire_head;
  if (append_response_head(wire_head, res.status, res.headers, body.size(), keep)) {
    // Head and body leave in one gathered write. For a HEAD request the second buffer is empty
    // while the head still names the full size. Both strings live in the coroutine's frame, since
    // the write reads them until it completes.
    const std::array<asio::const_buffer, 2> wire{asio::buffer(wire_head), asio::buffer(body.data(), head ? 0 : body.size())};
    auto [ec, n] = co_await asio::async_write(stream, wire, kWriteResult);
    co_return !ec;
  }
  bhttp::response<bhttp::string_body> r;
  apply_headers(r, res, keep);
  r.body() = std::move(body);
  // Has to follow the body, whose size it turns into Content-Length.
  r.prepare_payload();
  bhttp::response_serializer<bhttp::string_body> sr(r);
  auto [ec, n] = head ? co_await bhttp::async_write_header(stream, sr, kWriteResult)
                      : co_await bhttp::async_write(stream, sr, kWriteResult);
  co_return !ec;
}

awaitable<void> linger_close(boost::beast::tcp_stream& stream, ConnectionDeadline& timeout) {
  error_code ec;
  // Ends the sending side first, so the peer sees the answer is complete while its bytes are still
  // read.
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  // Set once, outside the loop: a peer that keeps sending gains no time.
  timeout.expires_after(std::chrono::seconds(1));
  std::array<char, 16 * 1024> scratch;
  for (;;) {
    auto [rec, n] = co_await stream.async_read_some(asio::buffer(scratch), kWriteResult);
    if (rec) break;
  }
  timeout.expires_never();
}

awaitable<bool> write_file(boost::beast::tcp_stream& stream, ConnectionDeadline& timeout, Response& res,
                           const FileBody& file, bool head, bool keep, std::chrono::milliseconds limit) {
  int fd = file.open_fd ? *file.open_fd : ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    spdlog::warn("could not open {} to serve it: {}", file.path.string(), std::strerror(errno));
    co_return false;
  }
  // Closes only a descriptor opened here, on whichever co_return is taken; one handed over in
  // open_fd stays open, hence the -1.
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{file.open_fd ? -1 : fd};
  bhttp::response<bhttp::empty_body> r;
  apply_headers(r, res, keep);
  r.content_length(file.length);
  bhttp::response_serializer<bhttp::empty_body> sr(r);
  timeout.expires_after(limit);
  auto [ec, n] = co_await bhttp::async_write_header(stream, sr, kWriteResult);
  if (ec) co_return false;
  if (head) co_return true;
  std::vector<char> chunk(kFileChunk);
  std::uint64_t offset = file.offset, left = file.length;
  // A length of 150000 goes out as 65536, 65536 and 18928 bytes. A short read is fine: offset and
  // left move by what was got.
  while (left > 0) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    // pread leaves the descriptor's own position alone, so one passed in can be read elsewhere
    // too.
    auto got = ::pread(fd, chunk.data(), want, static_cast<off_t>(offset));
    if (got <= 0) co_return false;  // the file shrank or failed: the length already sent is a lie now
    // Renewed for each chunk: the limit bounds a stalled write, not the whole file.
    timeout.expires_after(limit);
    auto [wec, written] = co_await asio::async_write(stream, asio::buffer(chunk.data(), static_cast<std::size_t>(got)), kWriteResult);
    if (wec) co_return false;
    offset += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  co_return true;
}

awaitable<bool> write_sse(boost::beast::tcp_stream& stream, ConnectionDeadline& timeout, Response& res, SseBody& sse,
                          bool head, bool keep, std::chrono::milliseconds limit) {
  bhttp::response<bhttp::empty_body> r;
  apply_headers(r, res, keep);
  // The length is unknown until the events end; chunks let the connection outlive the body.
  r.chunked(true);
  bhttp::response_serializer<bhttp::empty_body> sr(r);
  timeout.expires_after(limit);
  auto [ec, n] = co_await bhttp::async_write_header(stream, sr, kWriteResult);
  if (ec || head) co_return !ec;
  auto ex = co_await asio::this_coro::executor;
  StreamPump<std::string> pump(ex, std::move(sse.events));
  auto deadline = std::chrono::steady_clock::now() + sse.keep_alive;
  static constexpr std::string_view kComment = ":\n\n";
  for (;;) {
    auto next = co_await pump.next_until(deadline);
    std::string_view text;
    if (auto* event = std::get_if<std::string>(&next)) {
      text = *event;
      deadline = std::chrono::steady_clock::now() + sse.keep_alive;
    } else if (std::holds_alternative<DeadlinePassed>(next)) {
      text = kComment;
      // Counts from the missed deadline, an event from now: with 15 s, an event at 0 brings
      // comments at 15 and 30, and one at 32 moves the next to 47.
      deadline += sse.keep_alive;
    } else {
      break;
    }
    timeout.expires_after(limit);
    auto [wec, written] = co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(text.data(), text.size())), kWriteResult);
    if (wec) co_return false;
  }
  timeout.expires_after(limit);
  auto [lec, last] = co_await asio::async_write(stream, bhttp::make_chunk_last(), kWriteResult);
  co_return !lec;
}

}  // namespace zq::server::http
