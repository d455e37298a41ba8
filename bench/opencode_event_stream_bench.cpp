// The OpenCode event listener taking 100,000 small text deltas from a
// loopback event stream to sdk_event lines in the run's store (parsing the
// stream, filtering by session, writing each line through the log pipe,
// forwarding the pipe into a MsgStore), against reading the same bytes from
// the socket unparsed: the ratio is the listener's own cost per event.
#include "executors/agents/opencode/event_listener.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "executors/agents/opencode/server_auth.h"
#include "executors/agents/opencode/server_limits.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/test_runtime.h"
#include "utils/async/msg_store.h"
#include "utils/process/pipe_writer.h"

namespace {

namespace asio = boost::asio;
namespace oc = zq::executors::agents::opencode;
using namespace std::chrono_literals;

constexpr std::size_t kOpencodeStreamEvents = 100'000;

// The server's stream: a comment, then one id and one data line per delta.
const std::string& opencode_stream_body() {
  static const std::string body = [] {
    std::string out = ": connected\n\n";
    for (std::size_t i = 1; i <= kOpencodeStreamEvents; ++i)
      out += fmt::format(
          "id: {}\ndata: {{\"type\":\"message.part.updated\",\"properties\":{{\"part\":{{\"type\":\"text\","
          "\"sessionID\":\"ses_bench\",\"messageID\":\"msg_1\",\"id\":\"prt_1\"}},\"delta\":\"word{} \"}}}}\n\n",
          i, i % 97);
    return out;
  }();
  return body;
}

// Writes the body in socket-sized pieces, then closes.
zq::test::FakeHttpServer& opencode_stream_server() {
  static zq::test::FakeHttpServer server([](const zq::test::FakeRequest&) {
    zq::test::FakeResponse out{200, ""};
    out.content_type = "text/event-stream";
    out.announce_length = false;
    out.stream = [](const std::function<bool(std::string_view)>& write) {
      const auto& body = opencode_stream_body();
      for (std::size_t at = 0; at < body.size(); at += 64 * 1024)
        if (!write(std::string_view(body).substr(at, 64 * 1024))) return;
    };
    return out;
  });
  return server;
}

oc::ServerEndpoint opencode_stream_endpoint() {
  static const auto client = *zq::utils::async_http::Client::create(oc::build_default_headers("/bench", "pw"));
  return {client, opencode_stream_server().base_url(), "/bench"};
}

template <class T>
T opencode_stream_run(asio::awaitable<T> task) {
  return asio::co_spawn(zq::test::test_runtime().executor(), std::move(task), asio::use_future).get();
}

asio::awaitable<std::optional<zq::utils::async_http::Reply>> opencode_stream_open() {
  auto connecting = oc::connect_event_stream(opencode_stream_endpoint(), std::nullopt);
  auto connected = co_await std::move(connecting);
  if (!connected) co_return std::nullopt;
  co_return std::move(*connected);
}

asio::awaitable<std::size_t> opencode_stream_raw_bytes() {
  auto opening = opencode_stream_open();
  auto reply = co_await std::move(opening);
  std::size_t bytes = 0;
  auto chunks = std::move(*reply).into_chunks();
  for (;;) {
    auto next = chunks->next();
    auto piece = co_await std::move(next);
    if (!piece || !*piece) break;
    bytes += (*piece)->size();
  }
  co_return bytes;
}

void BM_OpencodeEventStreamRawRead(benchmark::State& state) {
  for (auto _ : state) {
    const auto bytes = opencode_stream_run(opencode_stream_raw_bytes());
    if (bytes != opencode_stream_body().size()) state.SkipWithError("short read");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOpencodeStreamEvents));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * opencode_stream_body().size()));
}
BENCHMARK(BM_OpencodeEventStreamRawRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OpencodeEventStreamToStore(benchmark::State& state) {
  // The stream's end is a loss: the listener would wait this long before reconnecting.
  oc::ServerLimits limits;
  limits.reconnect_base = 60s;
  oc::set_server_limits(limits);
  const auto ex = zq::test::test_runtime().executor();
  for (auto _ : state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return state.SkipWithError("pipe");
    auto store = zq::utils::MsgStore::create();
    // The framework's side: the pipe's lines forwarded into the run's store.
    std::thread forwarder([&] {
      std::size_t lines = 0;
      char buf[65536];
      while (lines < kOpencodeStreamEvents) {
        const auto n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        lines += static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
        store->push(zq::utils::LogMsg::stdout_text(std::string(buf, static_cast<std::size_t>(n))));
      }
    });
    auto writer = zq::utils::PipeWriter::open(ex, fds[1]);
    auto [tx, rx] = oc::control_channel();
    auto first = opencode_stream_run(opencode_stream_open());
    auto listener = oc::spawn_event_listener(
        ex,
        oc::EventListenerConfig{opencode_stream_endpoint(), "ses_bench", "bench", zq::executors::LogWriter::create(std::move(*writer)),
                                std::move(tx), zq::utils::CancellationToken{}, nullptr, true, false},
        std::move(*first));
    forwarder.join();
    state.PauseTiming();
    opencode_stream_run(listener.stop());
    ::close(fds[0]);
    state.ResumeTiming();
  }
  oc::set_server_limits({});
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOpencodeStreamEvents));
}
BENCHMARK(BM_OpencodeEventStreamToStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
