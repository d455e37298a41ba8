#include "server/http/websocket.h"

#include "tests/support/test_server.h"
#include "utils/async/ready_signal.h"
#include "utils/async/runtime.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace zq::server::http {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace bws = boost::beast::websocket;

// A client that reads the server's frames as raw bytes.
class RawWsPeer {
 public:
  explicit RawWsPeer(std::uint16_t port, bool small_buffer = false) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (small_buffer) {
      const int size = 4096;
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ok_ = ok_ && send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    const auto head = read_until_size(0, "\r\n\r\n");
    ok_ = ok_ && head.starts_with("HTTP/1.1 101");
    bytes_ = bytes_.substr(bytes_.find("\r\n\r\n") + 4);
  }
  RawWsPeer(const RawWsPeer&) = delete;
  RawWsPeer& operator=(const RawWsPeer&) = delete;
  ~RawWsPeer() { ::close(fd_); }

  bool ok() const { return ok_; }
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The bytes after the upgrade's answer, until `size` of them came (or 30 s passed).
  std::string read(std::size_t size) { return read_until_size(size, {}); }

 private:
  std::string read_until_size(std::size_t size, std::string_view marker) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (marker.empty() ? bytes_.size() < size : bytes_.find(marker) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      bytes_.append(buf, static_cast<std::size_t>(n));
    }
    return bytes_;
  }

  int fd_;
  bool ok_ = false;
  std::string bytes_;
};

// The bytes a beast server stream writes for `texts` and then an empty ping.
std::string beast_server_bytes(const std::vector<std::string>& texts) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  bws::stream<asio::ip::tcp::socket> client(io);
  std::promise<void> shaken;  // frames sent earlier could be read with the handshake's answer
  std::thread server([&] {
    bws::stream<asio::ip::tcp::socket> ws(acceptor.accept());
    ws.accept();
    shaken.get_future().wait();
    for (const auto& text : texts) ws.write(asio::buffer(text));
    ws.ping({});
    ws.next_layer().shutdown(asio::ip::tcp::socket::shutdown_send);
    char byte;
    boost::system::error_code ec;
    ws.next_layer().read_some(asio::buffer(&byte, 1), ec);  // until the client is done
  });
  client.next_layer().connect(acceptor.local_endpoint());
  client.handshake("127.0.0.1", "/");
  shaken.set_value();
  std::string out;
  boost::system::error_code ec;
  for (;;) {
    char buf[65536];
    const auto n = client.next_layer().read_some(asio::buffer(buf), ec);
    if (ec) break;
    out.append(buf, n);
  }
  client.next_layer().close();
  server.join();
  return out;
}

// One frame of the server's: opcode and payload.
struct ServerFrame {
  int opcode;
  bool fin;
  std::string payload;
};

// Splits unmasked frames; what does not parse ends the list.
std::vector<ServerFrame> split_frames(std::string_view bytes) {
  std::vector<ServerFrame> out;
  while (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b1 & 0x80) break;  // a server never masks
    std::uint64_t n = b1 & 0x7f;
    std::size_t header = 2;
    if (n >= 126) {
      const std::size_t width = n == 126 ? 2 : 8;
      if (bytes.size() < 2 + width) break;
      n = 0;
      for (std::size_t i = 0; i < width; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[2 + i]);
      header += width;
    }
    if (bytes.size() < header + n) break;
    out.push_back({b0 & 0x0f, (b0 & 0x80) != 0, std::string(bytes.substr(header, n))});
    bytes.remove_prefix(header + n);
  }
  return out;
}

awaitable<void> read_until_gone(std::shared_ptr<WebSocket> ws, std::shared_ptr<utils::ReadySignal> gone) {
  for (;;) {
    auto message = co_await ws->receive();
    if (!message) break;
  }
  gone->raise();
}

// A route whose session reads the client's frames (beast answers its pings)
// while it sends `texts` in one batch and then an empty ping, and ends once
// the client left.
test::TestServer batch_server(std::vector<std::string> texts) {
  Router r;
  r.get("/ws", [texts](Request&) -> awaitable<Response> {
    co_return upgrade([texts](std::shared_ptr<WebSocket> ws) -> awaitable<void> {
      auto gone = std::make_shared<utils::ReadySignal>();
      utils::spawn(co_await asio::this_coro::executor, read_until_gone(ws, gone), "test reader");
      if (co_await ws->send_texts(texts)) co_await ws->send_ping();
      co_await gone->wait();
    });
  });
  return test::TestServer(std::move(r));
}

std::string text_of(std::size_t size, char fill) {
  std::string s(size, fill);
  for (std::size_t i = 0; i < size; i += 97) s[i] = static_cast<char>('a' + (i / 97) % 26);
  return s;
}

// Around every boundary of the length's encodings and of beast's 4 KiB
// fragments: the batch is the very bytes beast writes for the same messages.
TEST(WebSocketFrames, ABatchIsTheBytesBeastWritesForItsTexts) {
  std::vector<std::string> texts;
  char fill = 'A';
  for (std::size_t size : {0, 1, 125, 126, 127, 1023, 1024, 4095, 4096, 4097, 8192, 8193, 65535, 65536, 70000})
    texts.push_back(text_of(size, fill++));
  const std::string expected = beast_server_bytes(texts);
  ASSERT_GT(expected.size(), 200'000u);

  auto srv = batch_server(texts);
  RawWsPeer peer(srv.port());
  ASSERT_TRUE(peer.ok());
  const std::string got = peer.read(expected.size());
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the first difference is at byte "
                               << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
}

// A client's ping arrives while a batch is still being written to a client
// that reads slowly: beast's pong goes out after the batch, never inside it.
TEST(WebSocketFrames, APongWaitsForTheBatchBeingWritten) {
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) texts.push_back(text_of(16 * 1024, static_cast<char>('a' + i % 26)));
  auto srv = batch_server(texts);
  RawWsPeer peer(srv.port(), /*small_buffer=*/true);
  ASSERT_TRUE(peer.ok());
  std::this_thread::sleep_for(100ms);  // the batch fills the socket's buffers
  // A masked ping with the payload "hb" (mask 1,2,3,4).
  ASSERT_TRUE(peer.send(std::string("\x89\x82\x01\x02\x03\x04", 6) + std::string{'h' ^ 1, 'b' ^ 2}));
  std::size_t texts_bytes = 0;
  for (const auto& t : texts) texts_bytes += t.size();
  std::vector<ServerFrame> frames;
  std::string bytes;
  for (std::size_t want = texts_bytes;; want += 4096) {
    bytes = peer.read(want);
    frames = split_frames(bytes);
    const bool both = std::ranges::count(frames, 0x9, &ServerFrame::opcode) == 1 &&
                      std::ranges::count(frames, 0xA, &ServerFrame::opcode) == 1;
    if (both || bytes.size() < want) break;
  }
  std::vector<std::string> messages;
  std::string partial;
  int pongs = 0;
  for (const auto& f : frames) {
    if (f.opcode == 0xA) {
      EXPECT_EQ(f.payload, "hb");
      ++pongs;
      continue;
    }
    if (f.opcode == 0x1 || f.opcode == 0x0) partial += f.payload;
    if (f.fin && (f.opcode == 0x1 || f.opcode == 0x0)) messages.push_back(std::exchange(partial, {}));
  }
  EXPECT_EQ(pongs, 1);
  EXPECT_TRUE(messages == texts) << messages.size() << " messages of " << texts.size();
  EXPECT_EQ(std::ranges::count(frames, 0x9, &ServerFrame::opcode), 1) << "the empty ping after the batch";
}

}  // namespace
}  // namespace zq::server::http
