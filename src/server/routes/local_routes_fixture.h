// For the tests of the project, repository, search and file-system routes:
// the API fixture with a file-search cache, HOME pointed at an empty
// directory (tilde paths, general projects) and envelope helpers. One per
// test; not thread-safe.
#pragma once

#include "server/routes/routes_test_fixture.h"
#include "services/files/file_search/file_search_cache.h"
#include "tests/support/test_runtime.h"

namespace zq::server::routes::testing {

class LocalRoutesTest : public ApiTest {
 protected:
  LocalRoutesTest() {
    state_->file_search = std::make_shared<services::file_search::FileSearchCache>(test::test_runtime().executor());
    server_.emplace(router(*state_));
  }

  test::HttpReply get(std::string_view target) { return call("GET", target); }
  test::HttpReply send(std::string_view method, std::string_view target) { return call(method, target); }
  test::HttpReply send(std::string_view method, std::string_view target, const nlohmann::json& body) {
    return call(method, target, body);
  }
  // The reply's JSON; a test failure (and null) when it is none.
  static nlohmann::json parsed(const test::HttpReply& r) {
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.status << " " << r.body;
    return j.is_discarded() ? nlohmann::json() : j;
  }
  // The `data` of a 200 success envelope.
  static nlohmann::json data(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 200u) << r.body;
    auto j = parsed(r);
    EXPECT_EQ(j.value("success", false), true) << r.body;
    return j.is_object() ? j["data"] : nlohmann::json();
  }
  // The message of an envelope with `success` false and `data` null.
  static std::string refusal(const test::HttpReply& r) {
    auto j = parsed(r);
    EXPECT_EQ(j.value("success", true), false) << r.body;
    EXPECT_TRUE(j.is_object() && j["data"].is_null()) << r.body;
    return j.is_object() && j["message"].is_string() ? j["message"].get<std::string>() : "";
  }

  test::TempDir home_;
  test::ScopedEnv env_{"HOME", home_.path().c_str()};
};

}  // namespace zq::server::routes::testing
