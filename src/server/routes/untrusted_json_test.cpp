/*
 * Sends the running fixture server input that an ordinary client would not: bodies nested 300,000
 * levels deep, and a query value whose bytes are not UTF-8. The first must be refused with a fixed
 * message, the second answered with a reply that still parses as JSON.
 */
#include "server/routes/routes_test_fixture.h"

namespace zq::server::routes::testing {
namespace {

using UntrustedJson = ApiTest;

// Deep nesting is refused like any other malformed body, wherever it sits,
// and the server goes on answering.
TEST_F(UntrustedJson, DeeplyNestedBodiesAreRefusedAndTheServerStaysUp) {
  const std::string opened(300'000, '[');
  const std::string closed(300'000, ']');
  // The nesting sits at the root, then inside an object member, then at the root with no closing
  // brackets.
  const std::string bodies[] = {
      opened + closed,
      R"({"tag_name":"a","content":"b","ignored":)" + opened + closed + "}",
      opened,
  };
  for (const auto& body : bodies) {
    auto r = test::HttpClient(server_->port())
                 .request("POST", "/api/tags", {{"Content-Type", "application/json"}}, body);
    EXPECT_EQ(r.status, 400u) << body.substr(0, 40);
    EXPECT_EQ(r.body, "Failed to parse the request body as JSON");
  }
  // An ordinary request after the three refusals proves that the server still answers.
  auto made = call("POST", "/api/tags", nlohmann::json{{"tag_name", "a"}, {"content", "b"}});
  EXPECT_EQ(made.status, 200u) << made.body;
}

TEST_F(UntrustedJson, RepliesStayUtf8WhateverBytesTheRequestCarried) {
  auto r = call("GET", "/api/images/task/" + task(project()).to_string() + "/metadata?path=%ff%fe");
  ASSERT_EQ(r.status, 200u) << r.body;
  auto parsed = nlohmann::json::parse(r.body, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << r.body;
  // Neither 0xFF nor 0xFE can occur in UTF-8, so each is replaced by U+FFFD (EF BF BD): two bytes
  // in, six out.
  EXPECT_EQ(parsed["data"]["path"], "\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace zq::server::routes::testing
