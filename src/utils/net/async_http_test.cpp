/*
 * Drives the asynchronous client from the test thread: block_on runs each coroutine to its end,
 * and the assertions then check the result and, where the request itself matters, what the peer
 * received. Most tests use a scripted server whose handler picks the answer from the request. The
 * last one works on raw sockets instead, with a peer thread that reports through atomics and a
 * promise how the connection ended.
 */
#include "utils/net/async_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <future>
#include <thread>

#include "tests/support/fake_http_server.h"
#include "utils/async/runtime.h"

namespace zq::utils::async_http {

namespace {

namespace asio = boost::asio;

Client plain_client(Headers headers = {}) { return *Client::create(std::move(headers)); }

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// The body of the answer read piece by piece; a reply is read on the
// runtime that opened it.
std::string all_chunks(Client client, std::string url) {
  // The lambda captures nothing and takes its inputs as parameters, because parameters are kept in
  // the coroutine's frame while captures would live only as long as the lambda object.
  return block_on([](Client c, std::string u) -> awaitable<std::string> {
    auto opening = c.open(get(u));
    auto reply = co_await std::move(opening);
    if (!reply) co_return "<no answer>";
    // The status is read before into_chunks() consumes the reply on the next step.
    std::string out = std::to_string(reply->status()) + ":";
    auto chunks = std::move(*reply).into_chunks();
    for (;;) {
      auto item = co_await chunks->next();
      // An empty item is the end of the body and an item holding an error is a broken one. The
      // text read so far is kept in both cases, so a body broken after "hel" would give
      // "200:hel<error>".
      if (!item) co_return out;
      if (!*item) co_return out + "<error>";
      out += **item;
    }
  }(std::move(client), std::move(url)));
}

}  // namespace

TEST(AsyncHttp, SendsDefaultHeadersEncodedQueryAndJsonBody) {
  test::FakeHttpServer server([](const test::FakeRequest& r) { return test::FakeResponse{201, "echo:" + r.body}; });
  auto client = plain_client({{"authorization", "Basic abc"}, {"x-one", "1"}});
  Request post = get(server.base_url() + "/prefix/session");
  post.method = "POST";
  post.query = {{"directory", "/tmp/a b&c#d"}};
  post.json_body = R"({"k":1})";
  auto res = block_on(client.send(post));
  ASSERT_TRUE(res) << res.error().detail;
  EXPECT_EQ(res->status_text(), "201 Created");
  EXPECT_EQ(res->body, R"(echo:{"k":1})");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The path of the URL is sent as written and only the query value is encoded: "/" becomes %2F,
  // the space "+", "&" %26 and "#" %23. An unencoded "&" would begin a second parameter.
  EXPECT_EQ(seen[0].target, "/prefix/session?directory=%2Ftmp%2Fa+b%26c%23d");
  EXPECT_EQ(seen[0].header("authorization"), "Basic abc");
  EXPECT_EQ(seen[0].header("x-one"), "1");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
}

TEST(AsyncHttp, ReadsBodiesByLengthChunkedAndUntilClose) {
  test::FakeHttpServer server([](const test::FakeRequest& r) {
    if (r.target == "/length") return test::FakeResponse{200, "by length"};
    if (r.target == "/chunked") {
      // The chunk framing is written by hand: 5 bytes "hello", 6 bytes " world", then the zero
      // chunk that ends the body, 11 bytes of content in all.
      test::FakeResponse out{200, "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"};
      out.announce_length = false;
      out.headers = {{"Transfer-Encoding", "chunked"}};
      return out;
    }
    // Every other target lands here. The answer carries neither a length nor chunked framing, so
    // only the closing of the connection marks its end.
    test::FakeResponse out{200, std::string(100000, 'x')};
    out.announce_length = false;
    return out;
  });
  auto client = plain_client();
  EXPECT_EQ(block_on(client.send(get(server.base_url() + "/length")))->body, "by length");
  EXPECT_EQ(block_on(client.send(get(server.base_url() + "/chunked")))->body, "hello world");
  EXPECT_EQ(block_on(client.send(get(server.base_url() + "/close")))->body, std::string(100000, 'x'));

  // The same body through the streaming path. The pieces are joined before the comparison, so the
  // test does not depend on where they were split.
  EXPECT_EQ(all_chunks(client, server.base_url() + "/chunked"), "200:hello world");
}

TEST(AsyncHttp, RefusesControlCharactersInHeaderValuesAndUnusableUrls) {
  EXPECT_FALSE(Client::create({{"x-opencode-directory", "/tmp/a\nb"}}));
  // The explicit length of 3 keeps the NUL and the "b"; built from the pointer alone, the string
  // would stop at "a".
  EXPECT_FALSE(Client::create({{"x", std::string("a\0b", 3)}}));
  EXPECT_TRUE(Client::create({{"x", "tab\there"}}));
  EXPECT_FALSE(valid_header_value("a\rb"));
  EXPECT_FALSE(valid_header_value("a\x7f"));

  auto client = plain_client();
  // Two schemes other than http, a URL without a host and one with credentials. All must fail as
  // build errors.
  for (const char* url : {"https://127.0.0.1:1/", "file:///etc/passwd", "http://", "http://u:p@127.0.0.1:1/"}) {
    auto res = block_on(client.send(get(url)));
    ASSERT_FALSE(res) << url;
    EXPECT_EQ(res.error().kind, Failure::Kind::build) << url;
  }
  // This URL is well formed but nobody listens on its port, so the failure belongs to sending and
  // not to building.
  auto refused = block_on(client.send(get("http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()))));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::send);
}

TEST(AsyncHttp, DeadlineBoundsARequestThatIsNeverAnswered) {
  test::FakeHttpServer server([](const test::FakeRequest&) {
    test::FakeResponse out{200, "late"};
    out.delay = std::chrono::milliseconds(1000);
    return out;
  });
  Request request = get(server.base_url() + "/slow");
  // The deadline is a point in time, fixed before the send. At 100 ms against a delay of 1000 ms
  // it passes long before the answer is due.
  request.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  auto res = block_on(plain_client().send(request));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Failure::Kind::timeout);
}

// A listener that accepts one connection, reads the request's head and
// reports when the client closes the connection. The other side of the race
// wins only once the head has arrived, so the request is surely in flight when
// it loses, however slowly the machine runs.
TEST(AsyncHttp, ARequestThatLosesARaceClosesItsConnection) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // The port was left at 0 for the bind, so the kernel chose one; this call writes it back into
  // addr for the URL below.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::atomic<bool> head_read{false};
  // Stays -1 until a connection is accepted, which tells the clean-up below whether there is one
  // to shut down.
  std::atomic<int> connection{-1};
  std::promise<bool> closed;
  std::thread peer([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    connection = fd;
    char buf[1024];
    std::string head;
    ssize_t n = 0;
    while (head.find("\r\n\r\n") == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0) head.append(buf, n);
    head_read = true;
    // Nothing is ever answered; the loop only waits for the client's side to end.
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    }
    // A read of 0 is an orderly close and fulfils the promise with true; a read error such as a
    // reset gives false.
    closed.set_value(n == 0);
    ::close(fd);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/never";
  const auto winner = block_on([](std::string url, const std::atomic<bool>* head_read) -> awaitable<std::size_t> {
    using namespace asio::experimental::awaitable_operators;
    // Polls the flag on a timer, so the coroutine suspends between looks and leaves the runtime
    // free to run the request.
    auto head_arrived = [](const std::atomic<bool>* seen) -> awaitable<void> {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      while (!*seen) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
      }
    };
    auto client = plain_client();
    // The operator completes with the first side to succeed and cancels the other. The index of
    // the result is 0 for the request and 1 for head_arrived, hence the 1 expected below.
    auto race = client.send(get(url)) || head_arrived(head_read);
    auto got = co_await std::move(race);
    co_return got.index();
  }(url, &head_read));
  EXPECT_EQ(winner, 1u);
  auto result = closed.get_future();
  const bool ready = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ready) {
    // Unblock the peer so that the failure is reported rather than hung.
    ::shutdown(listener, SHUT_RDWR);
    if (connection >= 0) ::shutdown(connection, SHUT_RDWR);
  }
  // Joined before the assertions that follow, since a fatal one returns from the test and
  // destroying a thread that is still joinable terminates the process.
  peer.join();
  ::close(listener);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(result.get());
}

}  // namespace zq::utils::async_http
