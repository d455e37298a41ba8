// For the tests of the settings and model routes: the API fixture, whose
// deployment's data directory holds profiles.json, models.json and
// config.json, an agents' home with an empty PATH, and the process-wide
// profile and model caches re-read from them. One per test; not thread-safe.
#pragma once

#include "executors/models/model_registry.h"
#include "executors/profiles/executor_configs.h"
#include "server/routes/routes_test_fixture.h"
#include "tests/support/agent_home.h"

namespace zq::server::routes::testing {

class SettingsRoutesTest : public ApiTest {
 protected:
  SettingsRoutesTest() : data_dir_(test_deployment_.data_dir()) { reload_caches(); }
  // Later tests start from the built-in profiles and models again.
  ~SettingsRoutesTest() override {
    std::filesystem::remove(data_dir_ / "profiles.json");
    std::filesystem::remove(data_dir_ / "models.json");
    reload_caches();
  }
  static void reload_caches() {
    executors::ExecutorConfigs::reload();
    executors::ModelRegistry::reload();
  }

  test::HttpReply get(std::string_view target) { return call("GET", target); }
  test::HttpReply text_put(std::string_view target, std::string body) {
    return test::HttpClient(server_->port()).request("PUT", target, {}, std::move(body));
  }
  // The `data` of a 200 success envelope.
  static nlohmann::json data(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 200u) << r.body;
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.value("success", false)) << r.body;
    return j.is_object() ? j["data"] : nlohmann::json();
  }
  // The message of an envelope with `success` false.
  static std::string refusal(const test::HttpReply& r) {
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_TRUE(j.is_object() && !j.value("success", true)) << r.body;
    return j.is_object() && j["message"].is_string() ? j["message"].get<std::string>() : "";
  }

  const std::filesystem::path data_dir_;
  test::AgentHome home_;
};

}  // namespace zq::server::routes::testing
