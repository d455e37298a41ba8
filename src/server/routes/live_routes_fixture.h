// For the tests of the live routes (the events stream and the record
// sockets): the API fixture with short heartbeats and frame helpers. One per
// test; not thread-safe.
#pragma once

#include "server/routes/routes_test_fixture.h"

#include <chrono>
#include <string>

namespace zq::server::routes::testing {

class LiveRoutes : public ApiTest {
 protected:
  LiveRoutes() {
    state_->live.ws_heartbeat = std::chrono::milliseconds(300);
    state_->live.sse_keep_alive = std::chrono::milliseconds(300);
    server_.emplace(router(*state_));
  }

  // The next text frame, skipping pings; a failure when none came in time.
  static std::string next_text(test::WsClient& ws) {
    auto e = ws.next_after_pings(std::chrono::seconds(10));
    EXPECT_EQ(e.kind, test::WsClient::Event::Kind::text) << e.data;
    return e.kind == test::WsClient::Event::Kind::text ? e.data : "";
  }
  static std::string refusal_message(const test::HttpReply& r) {
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j["success"] == false) << r.body;
    return j.is_object() && j["message"].is_string() ? j["message"].get<std::string>() : "";
  }
  static nlohmann::json first_op(const std::string& frame) {
    auto j = nlohmann::json::parse(frame, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("JsonPatch")) << frame;
    return j.is_object() && j.contains("JsonPatch") ? j["JsonPatch"][0] : nlohmann::json();
  }
};

}  // namespace zq::server::routes::testing
