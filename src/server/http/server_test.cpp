#include "server/http/server.h"

#include "server/http/websocket.h"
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

using boost::asio::awaitable;
using namespace std::chrono_literals;
using test::HttpClient;
using test::TestServer;

awaitable<void> sleep_for(std::chrono::milliseconds d) {
  boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, d);
  co_await t.async_wait(boost::asio::use_awaitable);
}

// Yields its items, then ends or (with `hang`) never yields again.
class ListStream : public utils::Stream<std::string> {
 public:
  ListStream(std::deque<std::string> items, bool hang) : items_(std::move(items)), hang_(hang) {}
  awaitable<std::optional<std::string>> next() override {
    if (!items_.empty()) {
      auto v = std::move(items_.front());
      items_.pop_front();
      co_return v;
    }
    if (hang_) co_await sleep_for(std::chrono::hours(1));
    co_return std::nullopt;
  }

 private:
  std::deque<std::string> items_;
  bool hang_;
};

Router test_routes(std::atomic<int>* slow_done = nullptr) {
  Router r;
  r.get("/hello", [](Request&) -> awaitable<Response> { co_return Response::text(200, "hello"); });
  r.post("/echo", [](Request& req) -> awaitable<Response> { co_return Response::text(200, req.body); });
  r.post("/big", [](Request& req) -> awaitable<Response> { co_return Response::text(200, std::to_string(req.body.size())); },
         {.body_limit = 8 * 1024 * 1024});
  r.get("/throws", [](Request&) -> awaitable<Response> {
    throw std::runtime_error("boom");
    co_return Response::empty(200);
  });
  r.get("/slow", [slow_done](Request&) -> awaitable<Response> {
    co_await sleep_for(300ms);
    if (slow_done) ++*slow_done;
    co_return Response::text(200, "finished");
  });
  r.get("/events", [](Request&) -> awaitable<Response> {
    co_return Response::sse(std::make_unique<ListStream>(std::deque<std::string>{"event: a\ndata: 1\n\n"}, true), 50ms);
  });
  r.get("/ws", [](Request& req) -> awaitable<Response> {
    if (auto bad = check_upgrade(req); !bad) co_return std::move(bad.error());
    co_return upgrade([](std::shared_ptr<WebSocket> ws) -> awaitable<void> {
      for (;;) {
        auto msg = co_await ws->receive();
        if (!msg || !co_await ws->send_text("echo:" + msg->data)) co_return;
      }
    });
  });
  return r;
}

TEST(HttpServer, KeepAliveHeadAndMethodNotAllowed) {
  TestServer srv(test_routes());
  HttpClient c(srv.port());
  auto a = c.get("/hello");
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.body, "hello");
  auto b = c.request("POST", "/echo", {{"Content-Type", "text/plain"}}, "ping");
  EXPECT_EQ(b.body, "ping") << "second request on the same connection";

  auto head = c.request("HEAD", "/hello");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("Content-Length").value_or(""), "5");
  EXPECT_TRUE(head.body.empty());

  auto wrong = c.request("DELETE", "/hello");
  EXPECT_EQ(wrong.status, 405u);
  EXPECT_EQ(wrong.header("Allow").value_or(""), "GET,HEAD");
  EXPECT_EQ(c.get("/nowhere").status, 404u);
  EXPECT_EQ(c.get("/hello").status, 200u) << "connection still usable";
}

TEST(HttpServer, BodyLimitsAnswer413AndARouteCanRaiseItsOwn) {
  TestServer srv(test_routes());
  std::string three_mb(3 * 1024 * 1024, 'x');
  {
    HttpClient c(srv.port());
    auto r = c.request("POST", "/echo", {}, three_mb);
    EXPECT_EQ(r.status, 413u);
    EXPECT_TRUE(c.closed_by_server(3s)) << "the unread body ends the connection";
  }
  HttpClient c(srv.port());
  auto r = c.request("POST", "/big", {}, three_mb);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, std::to_string(three_mb.size()));
  // A chunked body without a length is cut off at the limit too.
  c.send_raw("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  std::string chunk = "100000\r\n" + std::string(0x100000, 'y') + "\r\n";
  for (int i = 0; i < 3; ++i) c.send_raw(chunk);
  EXPECT_NE(c.read_until("\r\n\r\n", 2s).find("413"), std::string::npos);
}

TEST(HttpServer, AThrowingHandlerAnswers500AndTheServerGoesOn) {
  TestServer srv(test_routes());
  HttpClient c(srv.port());
  EXPECT_EQ(c.get("/throws").status, 500u);
  EXPECT_EQ(c.get("/hello").status, 200u);
}

TEST(HttpServer, MalformedRequestAnswers400) {
  TestServer srv(test_routes());
  HttpClient c(srv.port());
  c.send_raw("NOT AN HTTP REQUEST\r\n\r\n");
  EXPECT_NE(c.read_until("\r\n\r\n", 2s).find("400"), std::string::npos);
}

TEST(HttpServer, ShutdownLetsInFlightRequestsFinishAndClosesIdleConnections) {
  std::atomic<int> slow_done{0};
  TestServer srv(test_routes(&slow_done));
  HttpClient idle(srv.port());
  EXPECT_EQ(idle.get("/hello").status, 200u);

  test::HttpReply slow_reply;
  std::thread slow([&] { slow_reply = test::http_get(srv.port(), "/slow"); });
  std::this_thread::sleep_for(100ms);  // the slow request is in its handler now
  srv.begin_stop();
  EXPECT_TRUE(idle.closed_by_server(2s));
  slow.join();
  EXPECT_EQ(slow_reply.status, 200u);
  EXPECT_EQ(slow_reply.body, "finished");
  EXPECT_EQ(slow_reply.header("Connection").value_or(""), "close");
  EXPECT_TRUE(srv.wait_stopped(2s));
  EXPECT_EQ(slow_done.load(), 1);
}

TEST(HttpServer, ServerSentEventsWithKeepAliveComments) {
  TestServer srv(test_routes());
  HttpClient c(srv.port());
  c.send_raw("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  auto got = c.read_until("data: 1\n\n", 2s);
  EXPECT_NE(got.find("text/event-stream"), std::string::npos);
  EXPECT_NE(got.find("event: a\ndata: 1\n\n"), std::string::npos);
  // Nothing more comes from the stream: comments keep the connection alive.
  auto later = c.read_until(":\n\n", 2s);
  EXPECT_NE(later.find(":\n\n"), std::string::npos);
  // Shutdown ends an open stream rather than waiting for it.
  srv.begin_stop();
  EXPECT_TRUE(srv.wait_stopped(2s));
}

TEST(HttpServer, WebSocketUpgradeAndRefusal) {
  TestServer srv(test_routes());
  auto ws = test::WsClient::connect(srv.port(), "/ws");
  ASSERT_TRUE(ws.has_value());
  ws->send_text("hi");
  auto e = ws->next(2s);
  EXPECT_EQ(e.kind, test::WsClient::Event::Kind::text);
  EXPECT_EQ(e.data, "echo:hi");

  auto plain = test::http_get(srv.port(), "/ws");
  EXPECT_EQ(plain.status, 400u);
  EXPECT_EQ(plain.body, "Connection header did not include 'upgrade'");

  srv.begin_stop();
  EXPECT_TRUE(srv.wait_stopped(2s)) << "an open WebSocket does not hold the shutdown up";
}

}  // namespace
}  // namespace zq::server::http
