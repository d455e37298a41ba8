/*
 * Runs servers on loopback ports and checks what a client sees: replies, closed connections, the
 * course of a shutdown. Tests mostly start a TestServer on the routes of test_routes and talk to
 * it through HttpClient for whole requests, or through RawSocket where partial bytes or the moment
 * of the close matter. A local that a handler writes to is declared before the server, so that it
 * outlives the handlers. Connection limits are shortened where a limit should end the connection,
 * while the tests' own waits are generous upper bounds.
 */
#include "server/http/server.h"

#include "server/http/websocket.h"
#include "tests/support/http_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_server.h"
#include "utils/async/runtime.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <future>
#include <set>
#include <thread>

namespace zq::server::http {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;
using test::HttpClient;
using test::TestServer;

// Suspends the coroutine and leaves its thread free, unlike the blocking wait in the `/hold`
// route.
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
    // Reached once the items are used up. An hour outlasts the tests, so a hanging stream ends
    // only when the server gives it up.
    if (hang_) co_await sleep_for(std::chrono::hours(1));
    co_return std::nullopt;
  }

 private:
  std::deque<std::string> items_;
  bool hang_;
};

// A loopback client socket made before it connects (so that it costs no
// descriptor later) whose sends never throw.
class RawSocket {
 public:
  RawSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~RawSocket() { ::close(fd_); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  // Returns once the kernel has finished the handshake, which can be before the server accepts;
  // the descriptor test relies on this to queue connections the server has no room for.
  bool connect(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Before connecting: a client that reads nothing then holds little of a reply.
  void shrink_receive_buffer() {
    const int size = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  bool send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test process. A partial send counts as a failure too.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // What arrives within `limit`, until the server closes.
  std::string read_for(std::chrono::milliseconds limit, std::string_view until = {}) {
    std::string out;
    // One deadline covers the whole call, so a peer that trickles bytes cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      // Running out of time returns what has arrived and leaves `closed_` as it was. With a limit
      // of 0 this returns before polling, so `closed_within(0ms)` reports just what an earlier
      // read found.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
      char buf[4096];
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as
      // closed by the server.
      if (n <= 0) {
        closed_ = true;
        return out;
      }
      out.append(buf, static_cast<std::size_t>(n));
      // Searches all that was gathered, so a marker split over two reads is found. The result may
      // hold bytes past the marker.
      if (!until.empty() && out.find(until) != std::string::npos) return out;
    }
  }
  // Throws away whatever it reads. The flag is never cleared, so a close seen by an earlier
  // `read_for` still counts.
  bool closed_within(std::chrono::milliseconds limit) {
    read_for(limit);
    return closed_;
  }

 private:
  int fd_;
  bool closed_ = false;
};

// More than the socket buffers of both ends hold.
constexpr std::size_t kLargeReply = 32 * 1024 * 1024;

// The `/slow` handler keeps the pointer `slow_done`, so a counter passed here must outlive the
// server; null turns the counting off.
Router test_routes(std::atomic<int>* slow_done = nullptr) {
  Router r;
  r.get("/hello", [](Request&) -> awaitable<Response> { co_return Response::text(200, "hello"); });
  r.post("/echo", [](Request& req) -> awaitable<Response> { co_return Response::text(200, req.body); });
  // Raises the limit for this route to 8 MiB, so a 3 MiB body that `/echo` refuses gets through
  // here.
  r.post("/big", [](Request& req) -> awaitable<Response> { co_return Response::text(200, std::to_string(req.body.size())); },
         {.body_limit = 8 * 1024 * 1024});
  r.get("/large", [](Request&) -> awaitable<Response> { co_return Response::text(200, std::string(kLargeReply, 'x')); });
  r.get("/throws", [](Request&) -> awaitable<Response> {
    // The co_return below is never reached, but it makes the lambda a coroutine: the exception
    // comes out when the handler is awaited, not when it is called.
    throw std::runtime_error("boom");
    co_return Response::empty(200);
  });
  r.get("/slow", [slow_done](Request&) -> awaitable<Response> {
    co_await sleep_for(300ms);
    // Counted after the wait, so the counter shows handlers that ran on to their reply, not those
    // merely started.
    if (slow_done) ++*slow_done;
    co_return Response::text(200, "finished");
  });
  r.get("/events", [](Request&) -> awaitable<Response> {
    // One event and then silence, so whatever the client receives afterwards comes from the server
    // itself.
    co_return Response::sse(std::make_unique<ListStream>(std::deque<std::string>{"event: a\ndata: 1\n\n"}, true), 50ms);
  });
  r.get("/ws", [](Request& req) -> awaitable<Response> {
    // `bad` holds an error when the request is no acceptable upgrade, and that error is already
    // the response to send.
    if (auto bad = check_upgrade(req); !bad) co_return std::move(bad.error());
    co_return upgrade([](std::shared_ptr<WebSocket> ws) -> awaitable<void> {
      for (;;) {
        // The loop ends when no message comes or a send fails; the handler then returns.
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
  // The length is that of the body a GET would bring, the five letters of "hello", though none is
  // sent.
  EXPECT_EQ(head.header("Content-Length").value_or(""), "5");
  EXPECT_TRUE(head.body.empty());

  auto wrong = c.request("DELETE", "/hello");
  EXPECT_EQ(wrong.status, 405u);
  // HEAD is listed although only a GET handler was registered for the path.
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
    EXPECT_TRUE(c.closed_by_server(30s)) << "the unread body ends the connection";
  }
  HttpClient c(srv.port());
  auto r = c.request("POST", "/big", {}, three_mb);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, std::to_string(three_mb.size()));
  // A chunked body without a length is cut off at the limit too.
  c.send_raw("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  // The size line is hexadecimal: 100000 is 1048576 bytes, or 1 MiB. Three such chunks make 3 MiB
  // and no final zero chunk follows, so the 413 has to come before the body ends.
  std::string chunk = "100000\r\n" + std::string(0x100000, 'y') + "\r\n";
  for (int i = 0; i < 3; ++i) c.send_raw(chunk);
  EXPECT_NE(c.read_until("\r\n\r\n", 30s).find("413"), std::string::npos);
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
  EXPECT_NE(c.read_until("\r\n\r\n", 30s).find("400"), std::string::npos);
}

TEST(HttpServer, ShutdownLetsInFlightRequestsFinishAndClosesIdleConnections) {
  std::atomic<int> slow_done{0};
  TestServer srv(test_routes(&slow_done));
  HttpClient idle(srv.port());
  // A completed request leaves this connection kept alive and idle, the state that shutdown should
  // close at once.
  EXPECT_EQ(idle.get("/hello").status, 200u);

  test::HttpReply slow_reply;
  // The thread writes `slow_reply` and the test reads it only after the join, so it needs no lock.
  std::thread slow([&] { slow_reply = test::http_get(srv.port(), "/slow"); });
  std::this_thread::sleep_for(100ms);  // the slow request is in its handler now
  srv.begin_stop();
  EXPECT_TRUE(idle.closed_by_server(30s));
  slow.join();
  EXPECT_EQ(slow_reply.status, 200u);
  EXPECT_EQ(slow_reply.body, "finished");
  EXPECT_EQ(slow_reply.header("Connection").value_or(""), "close");
  EXPECT_TRUE(srv.wait_stopped(30s));
  EXPECT_EQ(slow_done.load(), 1);
}

TEST(HttpServer, ServerSentEventsWithKeepAliveComments) {
  TestServer srv(test_routes());
  HttpClient c(srv.port());
  // Sent raw because the reply stays open: there is no end of a body to wait for, only markers
  // within it.
  c.send_raw("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  auto got = c.read_until("data: 1\n\n", 30s);
  EXPECT_NE(got.find("text/event-stream"), std::string::npos);
  EXPECT_NE(got.find("event: a\ndata: 1\n\n"), std::string::npos);
  // Nothing more comes from the stream: comments keep the connection alive.
  auto later = c.read_until(":\n\n", 30s);
  EXPECT_NE(later.find(":\n\n"), std::string::npos);
  // Shutdown ends an open stream rather than waiting for it.
  srv.begin_stop();
  EXPECT_TRUE(srv.wait_stopped(30s));
}

TEST(HttpServer, WebSocketUpgradeAndRefusal) {
  TestServer srv(test_routes());
  auto ws = test::WsClient::connect(srv.port(), "/ws");
  ASSERT_TRUE(ws.has_value());
  ws->send_text("hi");
  auto e = ws->next(30s);
  EXPECT_EQ(e.kind, test::WsClient::Event::Kind::text);
  EXPECT_EQ(e.data, "echo:hi");

  auto plain = test::http_get(srv.port(), "/ws");
  EXPECT_EQ(plain.status, 400u);
  EXPECT_EQ(plain.body, "Connection header did not include 'upgrade'");

  srv.begin_stop();
  EXPECT_TRUE(srv.wait_stopped(30s)) << "an open WebSocket does not hold the shutdown up";
}

// What follows a refused upgrade may be frames, never a request: the
// connection ends with the refusal, well before the idle limit.
TEST(HttpServer, ARefusedUpgradeClosesTheConnection) {
  TestServer srv(test_routes());
  RawSocket s;
  ASSERT_TRUE(s.connect(srv.port()));
  // Carries the Connection and Upgrade headers but no Sec-WebSocket-Version, so it gets past the
  // check that refuses a plain GET and fails at the next one.
  ASSERT_TRUE(s.send("GET /ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"));
  // Without a marker this returns early only on a close. The default idle limit is 60 s, so a
  // close within 10 s has another cause.
  const auto reply = s.read_for(10s);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 ")) << reply;
  EXPECT_NE(reply.find("`Sec-WebSocket-Version` header did not include '13'"), std::string::npos);
  EXPECT_TRUE(s.closed_within(0ms)) << "still open after 10 s";
}

// A body refused before it came is drained for a second, then the connection
// closes: well before any of the (default, long) limits of the connection.
TEST(HttpServer, ARefusedBodyIsDrainedForASecondThenTheConnectionCloses) {
  TestServer srv(test_routes());
  RawSocket s;
  ASSERT_TRUE(s.connect(srv.port()));
  // Declares 3 MiB (3 * 1024 * 1024 bytes) and sends none of it, so the refusal rests on the
  // length alone.
  ASSERT_TRUE(s.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3145728\r\n\r\n"));
  EXPECT_TRUE(s.read_for(10s).starts_with("HTTP/1.1 413 "));
  // The reply ends with the server's sending side; its reading ends a second
  // later, and a send after that is refused.
  bool refused = false;
  // A single send proves little: the first one after the close can still succeed locally, and only
  // the reset it provokes makes a later one fail. 200 rounds of 50 ms give it 10 s.
  for (int i = 0; i < 200 && !refused; ++i) {
    refused = !s.send("x");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(refused) << "still reading after 10 s";
}

// The write limit is not named and keeps its default of 60 s.
constexpr ConnectionLimits kShortLimits{.header = 1s, .body_read = 1s, .idle = 1s};

TEST(HttpServer, ConnectionsThatKeepTheServerWaitingAreClosed) {
  TestServer srv(test_routes(), kShortLimits);
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent 150 ms apart, while the connection stays open
  };
  // The header case sends 15 pieces 150 ms apart, 2.25 s in all. No gap comes near the 1 s limit,
  // so only a limit on the whole header closes it. The last case sends 5 of 10 promised bytes.
  const Case cases[] = {
      {"silent from the start", {}},
      {"idle after a request", {"GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"}},
      {"header a byte at a time", {"G", "E", "T", " ", "/", "h", "e", "l", "l", "o", " ", "H", "T", "T", "P"}},
      {"body shorter than its length", {head + "12345"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawSocket s;
    ASSERT_TRUE(s.connect(srv.port()));
    for (const auto& piece : c.pieces) {
      // A failed send means the server has already closed, which is the outcome wanted here.
      if (!s.send(piece)) break;
      std::this_thread::sleep_for(150ms);
    }
    EXPECT_TRUE(s.closed_within(30s));
  }
  // The body limit is per read: a slow body that keeps coming is served.
  RawSocket slow;
  ASSERT_TRUE(slow.connect(srv.port()));
  slow.send(head);
  // Ten bytes at least 100 ms apart take a second or more, so a 1 s limit on the whole body would
  // cut this off, while each gap stays far below it.
  for (char ch : std::string("0123456789")) {
    std::this_thread::sleep_for(100ms);
    slow.send(std::string(1, ch));
  }
  EXPECT_NE(slow.read_for(30s, "0123456789").find("200 OK"), std::string::npos);
}

// A client that asks and never reads holds neither the connection nor the
// reply past the write limit: read later, the reply stops short.
TEST(HttpServer, AClientThatNeverReadsIsClosedAtTheWriteLimit) {
  TestServer srv(test_routes(), {.write = 200ms});
  RawSocket s;
  s.shrink_receive_buffer();
  ASSERT_TRUE(s.connect(srv.port()));
  ASSERT_TRUE(s.send("GET /large HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Five times the write limit without reading: both ends' buffers fill, the server's write stalls
  // and the limit passes. The read below then collects what the buffers still held.
  std::this_thread::sleep_for(1s);
  const auto got = s.read_for(30s);
  EXPECT_TRUE(s.closed_within(0ms));
  EXPECT_LT(got.size(), kLargeReply);
}

// The soft limit of open files lowered so that `spare` more can be opened;
// restored when it goes.
class ScopedFileLimit {
 public:
  // The system limits the highest descriptor number, not how many are open, so this looks for the
  // `spare`-th free number. With 0 to 5 and 7 open and `spare` 4, the free ones are 6, 8, 9 and
  // 10, and the limit becomes 11. `spare` must be at least 1.
  explicit ScopedFileLimit(std::size_t spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    std::set<int> open;
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') open.insert(std::atoi(e->d_name));
      // The listing includes the descriptor used to read it, which is closed next and so counts as
      // free.
      open.erase(::dirfd(d));
      ::closedir(d);
    }
    rlimit lowered = saved_;
    rlim_t fd = 0;
    for (std::size_t free = 0;; ++fd)
      if (!open.contains(static_cast<int>(fd)) && ++free == spare) break;
    lowered.rlim_cur = fd + 1;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(HttpServer, OutOfDescriptorsTheServerBacksOffAndServesOnceHeldConnectionsExpire) {
  TestServer srv(test_routes(), kShortLimits);
  test::LogCapture logs;
  // The sanitizers' first check of a type needs descriptors of its own: let
  // what runs below run once while there are some.
  {
    RawSocket warm;
    ASSERT_TRUE(warm.connect(srv.port()));
    ASSERT_TRUE(warm.closed_within(30s));
    spdlog::warn("warming up: {}", boost::system::error_code(EMFILE, boost::system::system_category()).message());
  }
  std::vector<std::unique_ptr<RawSocket>> idle(12);
  // The client sockets take their descriptors before the limit drops, so that the room left goes
  // to the server, which runs in this same process.
  for (auto& s : idle) s = std::make_unique<RawSocket>();
  RawSocket late;
  {
    ScopedFileLimit limit(4);  // room for four accepted connections
    for (auto& s : idle) ASSERT_TRUE(s->connect(srv.port()));
    // Queued behind twelve silent connections: with room for four at a time, its turn comes after
    // about three rounds of the 1 s header limit.
    ASSERT_TRUE(late.connect(srv.port()));
    ASSERT_TRUE(late.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(late.read_for(60s, "hello").find("200 OK"), std::string::npos);
  }
  // Accepting stays blocked for seconds, so so few reports show that failed attempts are not each
  // logged.
  const int reports = logs.count("accepting a connection failed: Too many open files");
  EXPECT_GE(reports, 1) << "descriptors ran out";
  EXPECT_LE(reports, 2) << logs.text();
}

TEST(HttpServer, AmbiguousRequestsAre400AndWhatTheyCarryNeverRuns) {
  std::atomic<int> deletes{0};
  Router r = test_routes();
  r.del("/thing", [&deletes](Request&) -> awaitable<Response> {
    ++deletes;
    co_return Response::empty(204);
  });
  TestServer srv(std::move(r));
  // Follows each ambiguous POST in the same bytes. A server that guessed where the body ends could
  // take it for a second request, which the counter would show.
  const std::string smuggled = "DELETE /thing HTTP/1.1\r\nHost: x\r\n\r\n";
  const char* heads[] = {
      "Transfer-Encoding: identity\r\n",
      "Transfer-Encoding: xchunked\r\n",
      "Transfer-Encoding: chunked, identity\r\n",
      "Transfer-Encoding: identity\r\nContent-Length: 0\r\n",
      "Content-Length: 0\r\nHost: y\r\n",
  };
  for (const char* fields : heads) {
    SCOPED_TRACE(fields);
    HttpClient c(srv.port());
    c.send_raw(std::string("POST /echo HTTP/1.1\r\nHost: x\r\n") + fields + "\r\n" + smuggled);
    EXPECT_NE(c.read_until("\r\n\r\n", 30s).find("HTTP/1.1 400"), std::string::npos);
    EXPECT_TRUE(c.closed_by_server(30s));
  }
  EXPECT_EQ(deletes.load(), 0);
  // A final chunked coding frames the body, and what follows is a request of its own.
  HttpClient c(srv.port());
  c.send_raw("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n" + smuggled);
  // Reading up to the second reply's status collects both replies, and the DELETE handler has
  // counted by then.
  auto got = c.read_until("204", 30s);
  EXPECT_NE(got.find("abc"), std::string::npos);
  EXPECT_EQ(deletes.load(), 1);
}

TEST(HttpServer, AClientThatLeavesCancelsItsHandler) {
  std::atomic<bool> stopped{false};
  Router r;
  r.get("/walk", [&stopped](Request&) -> awaitable<Response> {
    auto work = utils::run_blocking_stoppable([](std::stop_token stop) {
      // The work looks at the token every 10 ms and gives up by itself after about 10 s, returning
      // false; `stopped` therefore turns true only through a stop request.
      for (int i = 0; i < 1000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
      return stop.stop_requested();
    });
    stopped = co_await std::move(work);
    co_return Response::text(200, "done");
  });
  TestServer srv(std::move(r));
  {
    RawSocket s;
    ASSERT_TRUE(s.connect(srv.port()));
    ASSERT_TRUE(s.send("GET /walk HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Gives the handler time to start; the end of the scope then closes the socket while the work
    // is running.
    std::this_thread::sleep_for(100ms);
  }
  for (int i = 0; i < 1500 && !stopped; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(stopped);
}

// A handler that holds its thread (a synchronous wait) stalls no other
// connection, whichever lane they share with it.
TEST(HttpServer, AHandlerThatHoldsItsThreadStallsNoOtherConnection) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> holding;
  Router r = test_routes();
  r.get("/hold", [&holding, released](Request&) -> awaitable<Response> {
    // A promise can be set only once, so this route serves a single request per test.
    holding.set_value();
    // Blocks the thread on purpose, where a co_await would free it. The 60 s bound keeps a failing
    // test from hanging for good.
    released.wait_for(60s);
    co_return Response::text(200, "let go");
  });
  TestServer srv(std::move(r));
  RawSocket held;
  ASSERT_TRUE(held.connect(srv.port()));
  ASSERT_TRUE(held.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Waits until the handler really holds its thread; otherwise the requests below could be served
  // before it starts.
  ASSERT_EQ(holding.get_future().wait_for(60s), std::future_status::ready);
  // Several fresh connections, to raise the chance that one shares a lane with the held one.
  for (int i = 0; i < 4; ++i) {
    RawSocket other;
    ASSERT_TRUE(other.connect(srv.port()));
    ASSERT_TRUE(other.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(other.read_for(30s, "hello").find("hello"), std::string::npos) << "connection " << i;
  }
  release.set_value();
  EXPECT_NE(held.read_for(30s, "let go").find("let go"), std::string::npos);
}

}  // namespace
}  // namespace zq::server::http
