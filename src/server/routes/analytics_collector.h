// For route tests: an analytics service that sends to a loopback collector,
// and the events the collector received (name and properties, keys in the
// order sent). Install it before the server is built. One per test.
#pragma once

#include "server/app_state.h"
#include "services/app/analytics/analytics.h"
#include "services/app/config/shared_config.h"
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

  // The events received so far, without waiting.
  std::vector<Event> events() const {
    std::vector<Event> out;
    for (const auto& r : collector_.requests()) {
      auto body = nlohmann::ordered_json::parse(r.body);
      out.push_back({body["event"].get<std::string>(), body["properties"]});
    }
    return out;
  }
  // The whole bodies received so far ("event", "distinct_id", "properties"
  // or, for "$identify", "$set"), without waiting.
  std::vector<nlohmann::ordered_json> bodies() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& r : collector_.requests()) out.push_back(nlohmann::ordered_json::parse(r.body));
    return out;
  }
  // The events named `name`, once (waiting generously) `at_least` of them came;
  // other routes of a test send events of their own meanwhile.
  std::vector<Event> named(const std::string& name, std::size_t at_least) const {
    std::vector<Event> out;
    for (int i = 0; i < 800; ++i) {
      out.clear();
      for (auto& e : events())
        if (e.name == name) out.push_back(std::move(e));
      if (out.size() >= at_least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return out;
  }
  // The route's own properties of the only event of that name (what the
  // service adds to every event left out); a test failure when there is
  // none or several.
  nlohmann::ordered_json only(const std::string& name) const {
    auto found = named(name, 1);
    EXPECT_EQ(found.size(), 1u) << name;
    if (found.empty()) return {};
    auto properties = found.front().properties;
    for (const char* added : {"timestamp", "version", "device", "source"}) properties.erase(added);
    return properties;
  }

 private:
  test::FakeHttpServer collector_{[](const test::FakeRequest&) { return test::FakeResponse{200, "{}"}; }};
};

}  // namespace zq::server::routes::testing
