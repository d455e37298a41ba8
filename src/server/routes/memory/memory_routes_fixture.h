// For the memory route tests: the API over loopback on a real deployment,
// with raw requests for bodies that do not fit, row counts and the answer of
// a database failure. One per test; not thread-safe.
#pragma once

#include "server/routes/routes_test_fixture.h"

#include <string>

namespace zq::server::routes::testing {

class MemoryRoutesTest : public ApiTest {
 protected:
  using Json = nlohmann::json;

  test::HttpReply send(std::string_view method, std::string_view target, std::string body,
                       std::optional<std::string> content_type = "application/json") {
    test::HeaderList headers;
    if (content_type) headers.emplace_back("Content-Type", *content_type);
    return test::HttpClient(server_->port()).request(method, target, std::move(headers), std::move(body));
  }
  std::int64_t count(const std::string& statement) {
    auto n = db::fetch_one<std::int64_t>(state_->db.pool(), statement);
    EXPECT_TRUE(n) << statement;
    return n.value_or(-1);
  }
  // The data of a 200 answer.
  Json data(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 200u) << r.body;
    auto j = json(r);
    EXPECT_EQ(j["success"], true) << r.body;
    return j["data"];
  }
  static void expect_internal_error(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 500u) << r.body;
    EXPECT_EQ(json(r)["success"], false);
    EXPECT_EQ(json(r)["message"], "An internal error occurred. Please try again.");
  }
  static Json chunk(const std::string& id, const std::string& path, int line, const std::string& text = "t") {
    return {{"id", id},     {"path", path}, {"source", "memory"}, {"start_line", line}, {"end_line", line + 1},
            {"text", text}, {"chunk_type", "markdown"}};
  }
};

}  // namespace zq::server::routes::testing
