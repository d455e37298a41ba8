// For route tests: an analytics service that sends to a loopback collector,
// and the events the collector received (name and properties, keys in the
// order sent). Install it before the server is built. One per test.
#pragma once

#include "server/app_state.h"
#include "services/analytics/analytics.h"
#include "services/config/shared_config.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/test_runtime.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zq::server::routes::testing {

class AnalyticsCollector {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json properties;
  };

  explicit AnalyticsCollector(AppState& state) {
    state.analytics.settings = state.config;
    state.analytics.service = std::make_shared<services::analytics::AnalyticsService>(
        services::analytics::AnalyticsConfig{"key", collector_.base_url()}, test::test_runtime().executor());
    state.analytics.user_id = "u";
  }

  // The events received so far, after waiting (generously) for `at_least` of them.
  std::vector<Event> events(std::size_t at_least) const {
    std::vector<Event> out;
    for (int i = 0; i < 800; ++i) {
      out.clear();
      for (const auto& r : collector_.requests()) {
        auto body = nlohmann::ordered_json::parse(r.body);
        out.push_back({body["event"].get<std::string>(), body["properties"]});
      }
      if (out.size() >= at_least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return out;
  }
  // The route's own properties of the only event of that name (what the
  // service adds to every event left out); a test failure when there is
  // none or several.
  nlohmann::ordered_json only(const std::string& name, std::size_t at_least = 1) const {
    nlohmann::ordered_json found;
    int seen = 0;
    for (auto& e : events(at_least))
      if (e.name == name) {
        found = e.properties;
        for (const char* added : {"timestamp", "version", "device", "source"}) found.erase(added);
        ++seen;
      }
    EXPECT_EQ(seen, 1) << name;
    return found;
  }

 private:
  test::FakeHttpServer collector_{[](const test::FakeRequest&) { return test::FakeResponse{200, "{}"}; }};
};

}  // namespace zq::server::routes::testing
