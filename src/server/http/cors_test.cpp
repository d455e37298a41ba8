/*
 * Sends real HTTP requests to a test server with one POST route behind the layer, and counts
 * handler runs to tell an answer by the layer from one by the route.
 */
#include "server/http/cors.h"

#include "tests/support/http_client.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

namespace zq::server::http {
namespace {

TEST(Cors, PreflightIsAnsweredByTheLayerAndOtherAnswersGetTheOriginHeader) {
  // Declared before the server, so it outlives the handler that holds a reference to it.
  int ran = 0;
  Router r;
  r.post("/things", [&ran](Request&) -> boost::asio::awaitable<Response> {
    ++ran;
    co_return Response::text(201, "made");
  });
  // The empty third member leaves `admits` unset, so a preflight from whatever origin is granted.
  // The layer is added before the router moves into the server.
  r.layer(cors_layer({{"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}, {"content-type", "authorization", "accept", "origin"}, {}}));
  test::TestServer srv(std::move(r));
  test::HttpClient c(srv.port());

  auto pre = c.request("OPTIONS", "/things",
                       {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(pre.status, 200u);
  EXPECT_EQ(pre.header("Access-Control-Allow-Origin").value_or(""), "*");
  EXPECT_EQ(pre.header("Access-Control-Allow-Methods").value_or(""), "GET,POST,PUT,PATCH,DELETE,OPTIONS");
  EXPECT_EQ(pre.header("Access-Control-Allow-Headers").value_or(""), "content-type,authorization,accept,origin");
  EXPECT_FALSE(pre.header("Access-Control-Allow-Credentials"));
  // The preflight got its 200 without reaching the handler.
  EXPECT_EQ(ran, 0);

  auto post = c.request("POST", "/things", {{"Origin", "http://localhost:3000"}}, "{}");
  EXPECT_EQ(post.status, 201u);
  EXPECT_EQ(post.header("Access-Control-Allow-Origin").value_or(""), "*");
  EXPECT_EQ(ran, 1);

  // A plain OPTIONS without the preflight header is the route's business: 405.
  EXPECT_EQ(c.request("OPTIONS", "/things").status, 405u);
}

}  // namespace
}  // namespace zq::server::http
