// Peer frames between two transports on loopback: 10,000 requests of about
// 200 bytes answered by responses of the same size, over the QUIC transport
// and, for scale, as the same length-prefixed frames over one loopback TCP
// connection (both sides encoding and decoding every frame).
#include "bench/loopback_socket.h"
#include "p2p/quic_peer_transport.h"
#include "utils/async/runtime.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <thread>

namespace zq::bench {
namespace {

constexpr int kPeerFrames = 10'000;

// The id is echoed by the responder. The pad makes up most of the frame's size.
p2p::Frame peer_bench_request(std::uint64_t id) {
  return p2p::RequestFrame{id, "tasks.list", utils::json::Value(nlohmann::ordered_json{{"pad", std::string(150, 'r')}})};
}

// The pad is ten characters longer than the request's, which offsets the ten characters of
// "tasks.list" that a response does not carry.
p2p::Frame peer_bench_response(std::uint64_t id) {
  return p2p::ResponseFrame{id, true, utils::json::Value(nlohmann::ordered_json{{"pad", std::string(160, 'p')}}),
                            std::nullopt};
}

// Answers requests until the receiver yields something other than a message; other kinds of frame
// are ignored. Both parameters are taken by value because the coroutine is started detached: its
// frame must own the receiver and keep the transport alive.
boost::asio::awaitable<void> peer_bench_responder(std::shared_ptr<p2p::Transport> b,
                                                  utils::Broadcast<p2p::IncomingMessage>::Receiver rx) {
  for (;;) {
    auto r = co_await rx.recv();
    auto* m = std::get_if<p2p::IncomingMessage>(&r);
    if (!m) co_return;
    if (auto* req = std::get_if<p2p::RequestFrame>(&m->frame)) {
      auto response = peer_bench_response(req->id);
      co_await b->send_frame(m->peer_id, response);
    }
  }
}

// Keeps at most a window of requests unanswered, as a caller that awaits
// its answers would, and below the subscriber's 256-message bound.
boost::asio::awaitable<int> peer_bench_round(std::shared_ptr<p2p::Transport> a, std::string b_id) {
  constexpr int kWindow = 128;
  // Subscribes before the first send, since a response arriving earlier would not reach this
  // receiver.
  auto rx = a->subscribe();
  int sent = 0;
  int responses = 0;
  while (responses < kPeerFrames) {
    // The first pass sends ids 0 to 127; after that each response frees room for one request. The
    // last request leaves after response 9,872, and the remaining 128 responses are then drained.
    while (sent < kPeerFrames && sent - responses < kWindow) {
      auto request = peer_bench_request(static_cast<std::uint64_t>(sent++));
      auto ok = co_await a->send_frame(b_id, request);
      if (!ok) throw std::runtime_error(ok.error().to_string());
    }
    auto r = co_await rx.recv();
    // Counts any incoming message without matching ids. A lag notice has to end the round, because
    // the lost responses would never be counted and the loop would keep waiting for them.
    if (std::holds_alternative<p2p::IncomingMessage>(r)) ++responses;
    else if (std::holds_alternative<utils::Lagged>(r)) throw std::runtime_error("responses lost");
    else break;
  }
  // Falls below kPeerFrames only when the receiver ended early.
  co_return responses;
}

void BM_PeerFramesQuic(benchmark::State& state) {
  // Declared before the transports, so it is destroyed after them.
  utils::Runtime rt(2);
  p2p::EndpointOptions options;
  options.bind_address = "127.0.0.1";
  auto create = [&] {
    return *boost::asio::co_spawn(rt.executor(), p2p::QuicPeerTransport::create(rt.executor(), {}, options),
                                  boost::asio::use_future)
                .get();
  };
  std::shared_ptr<p2p::QuicPeerTransport> a = create();
  std::shared_ptr<p2p::QuicPeerTransport> b = create();
  // Blocks the benchmark thread until the coroutine ends and rethrows its exception, such as the
  // one for lost responses. It must not be called on a runtime thread, which would then wait for
  // work it may have to do itself.
  auto run = [&](auto task) { return boost::asio::co_spawn(rt.executor(), std::move(task), boost::asio::use_future).get(); };
  (void)run(b->connect_to_peer(a->local_id()));  // admits a; b knows no address
  // The port is read from b after creation, and a needs it before it can dial.
  a->add_peer_address(b->local_id(), p2p::PeerAddress{"127.0.0.1", b->bound_port()});
  if (!run(a->connect_to_peer(b->local_id()))) {
    state.SkipWithError("link failed");
    return;
  }
  // The subscribe call is evaluated here, before the first round sends anything. One responder
  // serves all iterations.
  boost::asio::co_spawn(rt.executor(), peer_bench_responder(b, b->subscribe()), boost::asio::detached);
  for (auto _ : state) benchmark::DoNotOptimize(run(peer_bench_round(a, b->local_id())));
  state.SetItemsProcessed(state.iterations() * kPeerFrames);
  // Both shutdowns run to completion while the runtime's threads still exist to carry them out.
  run(a->shutdown());
  run(b->shutdown());
}
// The work happens on the runtime's threads while this one waits, so its own CPU time would say
// little.
BENCHMARK(BM_PeerFramesQuic)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stream read may return less than asked: for 200 bytes it can deliver 120 and then 80. Returns
// false on end of stream or error, possibly with part of the buffer filled.
bool peer_bench_read_all(int fd, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const auto got = ::read(fd, out, n);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Reads the prefix, then exactly as many bytes as it announces, so the next call starts at a frame
// boundary. End of stream, a rejected length and a failed decode all give nullopt, and callers
// stop reading then. The caller's buffer is reused to avoid an allocation per frame.
std::optional<p2p::Frame> peer_bench_read_frame(int fd, std::vector<std::uint8_t>& body) {
  std::uint8_t prefix[p2p::kFramePrefixSize];
  if (!peer_bench_read_all(fd, prefix, sizeof prefix)) return std::nullopt;
  auto n = p2p::frame_length(prefix);
  if (!n) return std::nullopt;
  body.resize(*n);
  if (!peer_bench_read_all(fd, body.data(), body.size())) return std::nullopt;
  auto f = p2p::decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!f) return std::nullopt;
  return std::move(*f);
}

// Continues after partial writes, since a frame cut short would shift every later frame boundary.
// An error ends it without a report; callers notice a broken connection at their next read.
void peer_bench_write(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

void BM_PeerFramesTcp(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one, which getsockname then reads back.
  // Listening starts before the client connects, so the connection can queue even if the thread
  // has not reached accept.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread server([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    // Without TCP_NODELAY, small responses could be held back until earlier data is acknowledged,
    // which would measure that delay instead of the framing.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<std::uint8_t> body;
    while (auto f = peer_bench_read_frame(fd, body))
      peer_bench_write(fd, *p2p::encode(peer_bench_response(std::get<p2p::RequestFrame>(*f).id)));
    ::close(fd);
  });
  const int fd = connect_loopback(ntohs(addr.sin_port));
  for (auto _ : state) {
    // The same window as the QUIC round. It also matters for blocking sockets, as this thread does
    // not read while it writes: 128 frames of about 200 bytes keep only some 25 kB in flight.
    constexpr int kWindow = 128;
    std::vector<std::uint8_t> body;
    int sent = 0;
    int responses = 0;
    while (responses < kPeerFrames) {
      while (sent < kPeerFrames && sent - responses < kWindow)
        peer_bench_write(fd, *p2p::encode(peer_bench_request(static_cast<std::uint64_t>(sent++))));
      if (!peer_bench_read_frame(fd, body)) break;
      ++responses;
    }
    benchmark::DoNotOptimize(responses);
  }
  state.SetItemsProcessed(state.iterations() * kPeerFrames);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  // The shutdown above makes the server's read return end of stream, which ends its loop; joining
  // before it would wait forever.
  server.join();
  ::close(listener);
}
BENCHMARK(BM_PeerFramesTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zq::bench
