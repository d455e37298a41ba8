// For the skill route tests: the API over a test deployment, and a skill
// host to put in its slot: the scripted fake (its waits at a fifth of their
// limits), the project's own host, or a manager with no host running. The
// host is killed before the deployment ends. One per test; not thread-safe.
#pragma once

#include "server/routes/routes_test_fixture.h"
#include "services/skills/skills/skill_host_manager.h"
#include "tests/support/skill_hosts.h"
#include "tests/support/test_runtime.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zq::server::routes::testing {

class SkillRoutesTest : public ApiTest {
 protected:
  using Json = nlohmann::ordered_json;

  void TearDown() override {
    // The manager kills the host's group as it goes.
    state_->skill_host->install(nullptr);
    manager_.reset();
    ApiTest::TearDown();
  }

  std::filesystem::path data_dir() const { return test_deployment_.data_dir(); }
  std::filesystem::path home() const { return test_deployment_.home(); }

  // Starts the fake with `script` (see tests/support/skill_hosts/fake_host.js).
  services::skills::SkillHostManager& fake_host(const Json& script = Json::object()) {
    std::ofstream(data_dir() / "fake-skill-host.json") << script.dump();
    return install(test::fake_skill_host_entry(), 5);
  }
  services::skills::SkillHostManager& project_host() { return install(test::project_skill_host_entry(), 1); }
  // A manager in the slot whose host never started: its registry, no client.
  services::skills::SkillHostManager& idle_host() {
    manager_ = std::make_shared<services::skills::SkillHostManager>(test::fake_skill_host_entry(),
                                                                    test::test_runtime().executor());
    state_->skill_host->install(manager_);
    return *manager_;
  }

  // The params of every request the fake was sent for `method`, in order.
  std::vector<Json> sent(std::string_view method) const {
    std::vector<Json> out;
    for (const auto& line : test::fake_skill_host_requests(data_dir())) {
      auto request = Json::parse(line);
      if (request["method"] == method) out.push_back(request["params"]);
    }
    return out;
  }
  std::size_t requests() const { return test::fake_skill_host_requests(data_dir()).size(); }

  static Json ordered(const test::HttpReply& r) { return Json::parse(r.body); }

 private:
  services::skills::SkillHostManager& install(const std::filesystem::path& entry, std::uint64_t divisor) {
    manager_ = std::make_shared<services::skills::SkillHostManager>(entry, test::test_runtime().executor(),
                                                                    services::skills::SkillHostTiming{divisor});
    auto started = test::on_test_runtime(manager_->start());
    EXPECT_TRUE(started) << (started ? "" : started.error().message());
    state_->skill_host->install(manager_);
    return *manager_;
  }

  std::shared_ptr<services::skills::SkillHostManager> manager_;
};

}  // namespace zq::server::routes::testing
