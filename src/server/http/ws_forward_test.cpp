/*
 * Runs the forwarding loop against a WebSocket client and a scripted stream, and checks which
 * frames, pings and endings the client sees. Each test scripts its items with delays, serve() puts
 * them behind a /ws route, and the client reads events in the order they arrive. The clocks are
 * real, so the time limits leave slack around the due times.
 */
#include "server/http/ws_forward.h"

#include "tests/support/http_client.h"
#include "tests/support/test_server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

namespace zq::server::http {
namespace {

using namespace std::chrono_literals;
using Kind = test::WsClient::Event::Kind;

// Yields each item after its delay; then ends, or waits for ever with `hang`.
class TimedStream : public utils::Stream<FrameItem> {
 public:
  TimedStream(std::deque<std::pair<std::chrono::milliseconds, FrameItem>> items, bool hang)
      : items_(std::move(items)), hang_(hang) {}
  // The item leaves the queue before the wait, so its delay counts from this call and not from the
  // start of the stream.
  boost::asio::awaitable<std::optional<FrameItem>> next() override {
    auto ex = co_await boost::asio::this_coro::executor;
    if (items_.empty()) {
      if (hang_) {
        // An hour outlasts the waits in these tests, so the stream's end cannot be what stops the
        // loop.
        boost::asio::steady_timer t(ex, std::chrono::hours(1));
        co_await t.async_wait(boost::asio::use_awaitable);
      }
      co_return std::nullopt;
    }
    auto [delay, item] = std::move(items_.front());
    items_.pop_front();
    boost::asio::steady_timer t(ex, delay);
    co_await t.async_wait(boost::asio::use_awaitable);
    co_return item;
  }

 private:
  std::deque<std::pair<std::chrono::milliseconds, FrameItem>> items_;
  bool hang_;
};

test::TestServer serve(std::deque<std::pair<std::chrono::milliseconds, FrameItem>> items, bool hang,
                       HeartbeatOptions options = HeartbeatOptions(1s), std::shared_ptr<std::atomic<int>> ended = {}) {
  Router r;
  r.get("/ws", [items, hang, options, ended](Request&) -> boost::asio::awaitable<Response> {
    co_return upgrade([items, hang, options, ended](std::shared_ptr<WebSocket> ws) -> boost::asio::awaitable<void> {
      // Each connection gets its own copy of the items and so plays the script from the start.
      co_await forward_with_heartbeat(ws, std::make_unique<TimedStream>(items, hang), options);
      // Reached only once the loop has returned, which tells a finished loop from a waiting one.
      if (ended) ++*ended;
    });
  });
  return test::TestServer(std::move(r));
}

TEST(ForwardWithHeartbeat, FramesErrorsAndPingsThenEndsWithoutCloseFrame) {
  auto srv = serve({{0ms, FrameItem("first")}, {0ms, std::unexpected("lagged")}, {0ms, FrameItem("second")}}, false);
  auto ws = test::WsClient::connect(srv.port(), "/ws");
  ASSERT_TRUE(ws.has_value());
  ws->send_text("ignored by the server");
  auto a = ws->next(30s);
  EXPECT_EQ(a.kind, Kind::text);
  EXPECT_EQ(a.data, "first");
  auto b = ws->next(30s);
  EXPECT_EQ(b.data, "second") << "the error item is skipped";
  auto end = ws->next(30s);
  EXPECT_EQ(end.kind, Kind::ended) << "the stream ended: the connection drops without a close frame";
}

TEST(ForwardWithHeartbeat, QuietStreamGetsEmptyPingsAndAFrameMovesTheNextPing) {
  // With a 1 s period the first ping is due at 1000 ms and the frame at 1500 ms. The frame moves
  // the next ping to 2500 ms; on the old schedule it would come at 2000 ms, only 500 ms after the
  // frame and under the 700 ms limit below.
  auto srv = serve({{1500ms, FrameItem("late")}}, true);
  auto ws = test::WsClient::connect(srv.port(), "/ws");
  ASSERT_TRUE(ws.has_value());
  auto start = std::chrono::steady_clock::now();
  auto ping = ws->next(30s);
  EXPECT_EQ(ping.kind, Kind::ping);
  EXPECT_TRUE(ping.data.empty());
  auto frame = ws->next(30s);
  EXPECT_EQ(frame.kind, Kind::text);
  auto after_frame = std::chrono::steady_clock::now();
  auto next_ping = ws->next(30s);
  EXPECT_EQ(next_ping.kind, Kind::ping);
  // The ping after the frame is due a whole period after the frame, not on the old schedule.
  EXPECT_GE(std::chrono::steady_clock::now() - after_frame, 700ms);
  // The stream's 1500 ms may begin before `start` is taken, so the limit is lower.
  EXPECT_GE(after_frame - start, 1250ms);
}

TEST(ForwardWithHeartbeat, TheLoopOfAListEndsWhenTheClientLeaves) {
  // Pings far apart and a stream that never ends: only the client's leaving ends the loop.
  struct Case {
    HeartbeatOptions options;
    bool ends_without_a_send;
  } cases[] = {{HeartbeatOptions::until_client_leaves(1h), true}, {HeartbeatOptions(1h), false}};
  for (const auto& c : cases) {
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto srv = serve({}, true, c.options, ended);
    {
      // The client is destroyed at the end of this scope, which is how it leaves.
      auto ws = test::WsClient::connect(srv.port(), "/ws");
      ASSERT_TRUE(ws.has_value());
      ws->send_text("read and dropped");
    }
    // The first case stops waiting as soon as the loop ends; the second has to sit out its whole
    // second to show the loop still running.
    const auto until = std::chrono::steady_clock::now() + (c.ends_without_a_send ? 30s : 1s);
    while (*ended == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(*ended == 1, c.ends_without_a_send);
  }
}

}  // namespace
}  // namespace zq::server::http
