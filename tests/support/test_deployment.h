// A deployment over a temporary data directory, cache directory and HOME,
// with its own once-per-process start-up guards, built on the test runtime:
// the fixture of the deployment's own tests and of the route tests, which
// serve its `app_state()`; its cron loop is off unless a test turns it on.
// Header-only (binaries that use it link zq_local_deployment); one per test,
// not thread-safe. Every deployment it started is ended (and waited for) by
// end() or, at the latest, when the fixture goes. The environment variables
// it sets (HOME, ZQ_DATA_DIR) are restored when it ends, all but
// DISABLE_WORKTREE_CLEANUP.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "local_deployment/local_deployment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/process/env.h"

namespace zq::test {

class TestDeployment {
 public:
  // `backup` false: the start-up takes no pre-migration backup, as route
  // tests need none.
  explicit TestDeployment(bool backup = false) {
    // The workspace clean-up loop a deployment starts outlives the test and
    // would scan the machine's temporary directory against a test database:
    // off for the rest of the process. Its own tests switch it back on.
    utils::env::set("DISABLE_WORKTREE_CLEANUP", "1");
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(data_dir());
    if (!backup) std::call_once(guards_.backup_check, [] {});
  }
  // Nothing a deployment started runs on once its directories go.
  ~TestDeployment() { end(); }
  TestDeployment(const TestDeployment&) = delete;
  TestDeployment& operator=(const TestDeployment&) = delete;

  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path image_dir() const { return root_ / "cache/images"; }

  local_deployment::DeploymentOptions options() {
    local_deployment::DeploymentOptions o;
    o.data_dir = data_dir();
    o.image_dir = image_dir();
    o.guards = &guards_;
    o.executor = test_runtime().executor();
    // The seeded jobs would run beside every route test; tests of a run use the run route.
    o.start_cron_loop = false;
    // The usage probes reach nothing outside: both origins are a loopback port nothing serves.
    o.usage_probes.endpoints.anthropic_api = "http://127.0.0.1:1";
    o.usage_probes.endpoints.openai_api = "http://127.0.0.1:1";
    return o;
  }

  std::expected<std::shared_ptr<local_deployment::LocalDeployment>, deployment::DeploymentError> start(
      local_deployment::DeploymentOptions o) {
    auto d = utils::block_on(local_deployment::LocalDeployment::create(std::move(o)));
    if (d) started_.push_back(*d);
    return d;
  }
  // Starts with the default options; a start-up failure fails the test.
  std::shared_ptr<local_deployment::LocalDeployment> start() {
    auto d = start(options());
    EXPECT_TRUE(d) << d.error().to_string();
    return d ? *d : nullptr;
  }

  // Ends every deployment started here: its runs are killed and everything
  // it started is stopped and awaited. A fixture that serves a deployment
  // calls it before its server's runtime goes.
  void end() {
    for (auto& d : std::exchange(started_, {})) utils::block_on(d->shutdown(std::chrono::seconds(30)));
  }

 private:
  TempDir root_;
  ScopedEnv home_env_{"HOME", (root_ / "home").c_str()};
  ScopedEnv data_env_{"ZQ_DATA_DIR", (root_ / "data").c_str()};
  db::StartupGuards guards_;
  std::vector<std::shared_ptr<local_deployment::LocalDeployment>> started_;
};

}  // namespace zq::test
