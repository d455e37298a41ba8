// The whole local API over loopback for route tests: a migrated database in
// a temporary directory, a file-search cache on the test runtime, HOME
// pointed at an empty directory, and helpers that send JSON and read the
// reply's JSON. Header-only (the server tests link the server library); one
// per test, not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_service.h"
#include "server/router.h"
#include "services/file_search/file_search_cache.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "tests/support/test_server.h"

namespace zq::test {

class ApiTest : public ::testing::Test {
 protected:
  ApiTest()
      : db_(*db::DBService::connect_with_hook({.data_dir = data_.path(), .app_version = "test"},
                                              [](db::Connection&) -> std::expected<void, db::DbError> { return {}; })) {
    server::AppState state{db_, std::make_shared<services::file_search::FileSearchCache>(test_runtime().executor()),
                           {}};
    server_.emplace(server::router(state));
  }

  HttpReply get(std::string_view target) { return http_get(server_->port(), target); }
  HttpReply send(std::string_view method, std::string_view target, const nlohmann::json& body) {
    HttpClient client(server_->port());
    return client.request(method, target, {{"Content-Type", "application/json"}}, body.dump());
  }
  HttpReply send(std::string_view method, std::string_view target) {
    HttpClient client(server_->port());
    return client.request(method, target);
  }
  // The reply's JSON; a test failure (and null) when it is none.
  static nlohmann::json parsed(const HttpReply& r) {
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.status << " " << r.body;
    return j.is_discarded() ? nlohmann::json() : j;
  }
  // The `data` of a 200 success envelope.
  static nlohmann::json data(const HttpReply& r) {
    EXPECT_EQ(r.status, 200u) << r.body;
    auto j = parsed(r);
    EXPECT_EQ(j.value("success", false), true) << r.body;
    return j.is_object() ? j["data"] : nlohmann::json();
  }
  // The message of an envelope with `success` false.
  static std::string refusal(const HttpReply& r) {
    auto j = parsed(r);
    EXPECT_EQ(j.value("success", true), false) << r.body;
    EXPECT_TRUE(j.is_object() && j["data"].is_null()) << r.body;
    return j.is_object() && j["message"].is_string() ? j["message"].get<std::string>() : "";
  }

  TempDir home_;
  ScopedEnv env_{"HOME", home_.path().c_str()};
  TempDir data_;
  db::DBService db_;
  std::optional<TestServer> server_;
};

}  // namespace zq::test
