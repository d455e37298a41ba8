/*
 * Exercises the blocking HTTP calls against small servers started inside the test, so a case can
 * check both what the caller gets back and what the server recorded. Cases that need only an
 * answer or an error text use the free `send`, whose error is a plain string; those that look into
 * the failure, pass transfer options or count connections go through a `Client`, whose error is a
 * Failure. The address check needs no server and runs from a table.
 */
#include "utils/net/http_client.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace zq::utils::http {

namespace {

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// `size` zero bytes as one gzip member.
std::string http_client_test_gzip_zeros(std::size_t size) {
  z_stream z{};
  // Window bits of 15 + 16 ask zlib for a gzip header and trailer; plain 15 would give the zlib
  // wrapper, which does not match the gzip encoding the server announces.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(size, '\0');
  // Asked after the init, so the bound takes the gzip wrapper into account; with that much room a
  // single deflate call with Z_FINISH can reach Z_STREAM_END.
  std::string out(deflateBound(&z, size), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the worst-case buffer to what was written; otherwise zero bytes would trail the gzip
  // member.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// The 64 MiB of zeros shrink to under 100,000 bytes, well below the 1 MiB bound, so /bomb is
// refused only if decoded bytes are counted. /plain passes the same bound with no encoding
// involved.
TEST(HttpClient, ABodyBoundCountsDecodedBytesAsTheyArrive) {
  const std::string bomb = http_client_test_gzip_zeros(64u << 20);
  ASSERT_LT(bomb.size(), 100'000u);
  test::FakeHttpServer server([&](const test::FakeRequest& r) {
    if (r.target == "/bomb")
      return test::FakeResponse{200, bomb, "application/json", {}, {{"Content-Encoding", "gzip"}}};
    return test::FakeResponse{200, std::string(3u << 20, 'x'), "application/octet-stream"};
  });
  // Each call makes its own Client, so no connection of a refused transfer is carried into the
  // next. The 30 seconds replace the default of 5, so that a slow machine does not turn the
  // expected body failure into a timeout.
  auto bounded = [&](const std::string& path, std::size_t bound, const TransferOptions& options = {}) {
    Request r = get(server.base_url() + path);
    r.max_body_bytes = bound;
    r.timeout = std::chrono::seconds(30);
    return Client().send(r, options);
  };
  for (const char* path : {"/bomb", "/plain"}) {
    auto refused = bounded(path, 1u << 20);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().kind, Failure::Kind::body) << path;
    EXPECT_EQ(refused.error().detail, "response body larger than 1048576 bytes") << path;
  }
  std::size_t streamed = 0;
  TransferOptions counting;
  // Returning true keeps asking for more, so the bound alone has to end this transfer.
  counting.on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t>) {
    streamed += chunk.size();
    return true;
  };
  EXPECT_FALSE(bounded("/bomb", 1u << 20, counting)) << "a streamed body is bound too";
  // The piece that would cross the bound must be held back, not handed on first: the callback may
  // see at most 1048576 bytes.
  EXPECT_LE(streamed, 1u << 20);
  // The other side of the bound: 3 MiB against 4 MiB arrives whole.
  auto fits = bounded("/plain", 4u << 20);
  ASSERT_TRUE(fits) << fits.error().detail;
  EXPECT_EQ(fits->body.size(), 3u << 20);
}

TEST(HttpClient, OnlyHttpsIsASecureAddressUnlessLoopbackIsAllowed) {
  const struct {
    const char* url;
    bool strict, loopback;
  } cases[] = {{"https://example.com/c.json", true, true},  {"HTTPS://example.com", true, true},
               {"http://example.com/c.json", false, false}, {"http://127.0.0.1:8080/c", false, true},
               {"http://localhost/c", false, true},         {"http://[::1]:1/c", false, true},
               {"http://127.0.0.1.evil.example/c", false, false}, {"http://localhost.evil/c", false, false},
               {"ftp://example.com", false, false},          {"https://", false, false},
               {"file:///etc/passwd", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(secure_address(c.url), c.strict) << c.url;
    EXPECT_EQ(secure_address(c.url, true), c.loopback) << c.url;
  }
}

TEST(HttpClient, SendsMethodHeadersInOrderAndBodyAndReadsTheAnswer) {
  test::FakeHttpServer server([](const test::FakeRequest& r) {
    return test::FakeResponse{r.method == "POST" ? 201 : 404, "echo:" + r.body, "text/plain; charset=utf-8"};
  });
  Request post = get(server.base_url() + "/a/b?x=1");
  post.method = "POST";
  post.headers = {{"Authorization", "Bearer t"}, {"Accept", "application/json"}};
  post.body = R"({"k":1})";
  auto res = send(post);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->status_text(), "201 Created");
  EXPECT_EQ(res->body, R"(echo:{"k":1})");
  EXPECT_EQ(res->content_type, "text/plain; charset=utf-8");

  // A 404 is still a value, not an error: any status counts as an answer.
  auto missing = send(get(server.base_url() + "/missing"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status_text(), "404 Not Found");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/a/b?x=1");
  EXPECT_EQ(seen[0].body, R"({"k":1})");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer t");
  // libcurl can add "Expect: 100-continue" to a request with a body; none may reach the server.
  EXPECT_EQ(seen[0].header("Expect"), "");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].body, "");
}

TEST(HttpClient, TheAnswersHeadersComeInOrderWithTheirValuesTrimmed) {
  test::FakeHttpServer server([](const test::FakeRequest&) {
    return test::FakeResponse{200, "{}", "application/json", {}, {{"ETag", "  \"v1\" "}, {"X-Two", "a, b"}}};
  });
  auto res = send(get(server.base_url()));
  ASSERT_TRUE(res) << res.error();
  std::vector<std::pair<std::string, std::string>> extra;
  // Picks out the two fields under test, since the answer carries others such as Content-Type.
  for (const auto& h : res->headers)
    if (h.first == "ETag" || h.first == "X-Two") extra.push_back(h);
  // The blanks around the value go, the quotes stay: they belong to the entity tag.
  EXPECT_EQ(extra, (std::vector<std::pair<std::string, std::string>>{{"ETag", "\"v1\""}, {"X-Two", "a, b"}}));
  EXPECT_TRUE(std::any_of(res->headers.begin(), res->headers.end(),
                          [](const auto& h) { return h.first == "Content-Type" && h.second == "application/json"; }));
}

TEST(HttpClient, NoAnswerIsAnError) {
  std::uint16_t port;
  {
    test::FakeHttpServer gone([](const test::FakeRequest&) { return test::FakeResponse{}; });
    // Read while the server still exists; once the block ends, nobody should be listening on this
    // port.
    port = gone.port();
  }
  auto res = send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(res);
  EXPECT_FALSE(res.error().empty());
  // libcurl can read file addresses itself, so the scheme has to be refused explicitly.
  EXPECT_FALSE(send(get("file:///etc/passwd")));
}

TEST(HttpClient, ProxyComesFromTheEnvironmentAndNoProxyBypassesIt) {
  test::FakeHttpServer proxy([](const test::FakeRequest&) { return test::FakeResponse{200, "via proxy"}; });
  test::FakeHttpServer direct([](const test::FakeRequest&) { return test::FakeResponse{200, "direct"}; });
  // The other spellings of the variables are overridden too, so that the proxy settings of the
  // machine running the tests do not decide the result.
  test::ScopedEnv http_proxy("http_proxy", proxy.base_url().c_str());
  test::ScopedEnv upper("HTTP_PROXY", nullptr);
  test::ScopedEnv all("all_proxy", nullptr);
  test::ScopedEnv no_proxy("no_proxy", "127.0.0.1");
  test::ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

  // Names under .invalid never resolve, so this answer can only have come through the proxy, which
  // is sent the full address as its target.
  auto res = send(get("http://service.invalid/x"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://service.invalid/x");

  auto bypass = send(get(direct.base_url() + "/y"));
  ASSERT_TRUE(bypass) << bypass.error();
  EXPECT_EQ(bypass->body, "direct");

  // A direct request ignores the proxy even where no_proxy does not name the host.
  test::ScopedEnv no_bypass("no_proxy", nullptr);
  auto own = get(direct.base_url() + "/z");
  own.direct = true;
  auto reached = send(own);
  ASSERT_TRUE(reached) << reached.error();
  EXPECT_EQ(reached->body, "direct");
  // Still the one request from the start: neither later request went through the proxy.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpClient, ClientReusesItsConnections) {
  test::FakeHttpServer server([](const test::FakeRequest& r) { return test::FakeResponse{200, r.target}; });
  Client client;
  for (int i = 0; i < 5; ++i) {
    auto res = client.send(get(server.base_url() + "/" + std::to_string(i)));
    ASSERT_TRUE(res) << res.error().detail;
    EXPECT_EQ(res->body, "/" + std::to_string(i));
  }
  // One connection for five requests in a row, each sent after the previous answer was read.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests().size(), 5u);
}

TEST(HttpClient, HeadLimitBoundsTheWaitForTheHeadOnly) {
  using namespace std::chrono_literals;
  test::FakeHttpServer server([](const test::FakeRequest& r) {
    test::FakeResponse res{200, std::string(1 << 20, 'x')};
    if (r.target == "/slow") res.delay = 600ms;
    return res;
  });
  Client client;
  Request slow = get(server.base_url() + "/slow");
  // Zero lifts the limit on the whole request, so only the 500 ms for the head can end it, before
  // the 600 ms delay is over.
  slow.timeout = 0ms;
  slow.head_timeout = 500ms;
  auto res = client.send(slow);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Failure::Kind::timeout);

  Request fast = get(server.base_url() + "/fast");
  fast.timeout = 0ms;
  fast.head_timeout = 500ms;
  auto ok = client.send(fast);
  ASSERT_TRUE(ok) << ok.error().detail;
  EXPECT_EQ(ok->body.size(), 1u << 20);
}

TEST(HttpClient, FailureTexts) {
  const std::string down = "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()) + "/a";
  // A closed port fails on sending, and the text repeats the address; an address without a scheme
  // or with one that is not HTTP fails before anything is sent.
  const std::pair<std::string, std::string> cases[] = {
      {down, "error sending request for url (" + down + ")"},
      {"/api/repos", "builder error"},
      {"ftp://127.0.0.1/x", "builder error"},
  };
  Client client;
  for (const auto& [url, text] : cases) {
    auto res = client.send(get(url));
    ASSERT_FALSE(res) << url;
    EXPECT_EQ(res.error().text(), text) << url << ": " << res.error().detail;
  }
  EXPECT_EQ((Response{418, "", ""}.status_text()), "418 I'm a teapot");
  EXPECT_EQ((Response{599, "", ""}.status_text()), "599 <unknown status code>");
}

}  // namespace zq::utils::http
