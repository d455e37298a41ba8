// For the route-family tests: the whole API router over the services of a
// deployment started in temporary directories (a fresh migrated database, an
// empty image directory), served on loopback, with JSON helpers. The
// deployment ends when the test does, before any fixture member goes. One
// per test; not thread-safe.
#pragma once

#include "db/query.h"
#include "server/router.h"
#include "tests/support/http_client.h"
#include "tests/support/test_deployment.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace zq::server::routes::testing {

class ApiTest : public ::testing::Test {
 protected:
  ApiTest() {
    deployment_ = test_deployment_.start();
    if (!deployment_) throw std::runtime_error("the deployment did not start");
    state_.emplace(deployment_->app_state());
    server_.emplace(router(*state_));
  }
  // Before the destructors: the runs and tasks the test started still have
  // their directories, fakes and server runtime while they end.
  void TearDown() override { test_deployment_.end(); }

  test::HttpReply call(std::string_view method, std::string_view target, std::optional<nlohmann::json> body = {}) {
    test::HeaderList headers;
    std::string text;
    if (body) {
      headers.emplace_back("Content-Type", "application/json");
      text = body->dump();
    }
    return test::HttpClient(server_->port()).request(method, target, std::move(headers), std::move(text));
  }
  static nlohmann::json json(const test::HttpReply& r) { return nlohmann::json::parse(r.body); }
  // A skill page's API address, followed to the page's own address as a
  // frame does; that request carries no session, only the page's grant.
  test::HttpReply page(std::string_view target) {
    auto r = call("GET", target);
    if (r.status != 303) return r;
    return test::HttpClient(server_->port(), test::Credentials::none).get(r.header("Location").value_or(""));
  }

  template <class... Args>
  void sql(std::string_view statement, const Args&... args) {
    auto r = db::execute(state_->db.pool(), statement, args...);
    ASSERT_TRUE(r) << r.error().message();
  }
  utils::Uuid project() {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO projects (id, name) VALUES (?, 'p')", id);
    return id;
  }
  utils::Uuid task(const utils::Uuid& project_id, const std::string& title = "t", const std::string& status = "todo") {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO tasks (id, project_id, title, status) VALUES (?, ?, ?, ?)", id, project_id, title, status);
    return id;
  }
  utils::Uuid workspace(const utils::Uuid& task_id, const std::string& container_ref) {
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, 'b')", id, task_id,
        container_ref);
    return id;
  }

  test::TestDeployment test_deployment_;
  std::shared_ptr<local_deployment::LocalDeployment> deployment_;
  std::optional<AppState> state_;
  std::optional<test::TestServer> server_;
};

}  // namespace zq::server::routes::testing
