#include "server/router.h"

#include "server/middleware/api_token.h"
#include "server/startup_phase.h"
#include "server/window_session.h"
#include "tests/support/container_host/unused_container_host.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "utils/crypto/api_token.h"

namespace zq::server {
namespace {

namespace fs = std::filesystem;
using test::HttpClient;

// The API with one stand-in family: GET/POST /api/tasks.
routes::RouteRegistry with_tasks() {
  routes::RouteRegistry r;
  r.add("tasks", [](const AppState&) {
    http::Router tasks;
    auto list = [](http::Request&) -> boost::asio::awaitable<http::Response> { co_return http::Response::text(200, "tasks"); };
    tasks.get("/tasks", list).post("/tasks", list);
    return tasks;
  });
  return r;
}

class ApiRouter : public ::testing::Test {
 protected:
  // Requests sent this way pass the token check; the session test calls http_get with
  // Credentials::none instead, to start without any access.
  test::HttpReply get(std::string_view target, test::HeaderList headers = {}) {
    return test::http_get(server_->port(), target, std::move(headers));
  }
  // Called by the tests and not by the constructor, because router() reads ZQ_FRONTEND_DIR and
  // HOST while it is being built: a variable set after this call has no effect.
  void serve() {
    auto db = *db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    AppState state{db, std::make_shared<test::UnusedContainerHost>(db)};
    server_.emplace(router(state, with_tasks()));
  }
  // Declared before the server, so it is destroyed after it; the database lives in this directory.
  test::TempDir dir_;
  std::optional<test::TestServer> server_;
};

TEST_F(ApiRouter, ProbesAnswerTheirExactBodies) {
  serve();
  auto health = get("/api/health");
  EXPECT_EQ(health.status, 200u);
  EXPECT_EQ(health.body, R"({"success":true,"data":"OK","error_data":null,"message":null})");
  EXPECT_EQ(health.header("Content-Type").value_or(""), "application/json");

  set_startup_phase(3);
  EXPECT_EQ(get("/api/startup-status").body,
            R"({"success":true,"data":{"phase":3,"phase_key":"preparingWorkspace","ready":false},"error_data":null,"message":null})");
  set_startup_phase(7);
  EXPECT_EQ(get("/api/startup-status").body,
            R"({"success":true,"data":{"phase":7,"phase_key":"ready","ready":true},"error_data":null,"message":null})");
  // The phase belongs to no server object, so it is put back for tests that run later in the same
  // process.
  set_startup_phase(0);

  HttpClient c(server_->port());
  auto head = c.request("HEAD", "/api/health");
  EXPECT_EQ(head.status, 200u);
  EXPECT_TRUE(head.body.empty());
  // The path exists but not for this method, hence 405 and not 404.
  EXPECT_EQ(c.request("DELETE", "/api/health").status, 405u);
}

TEST_F(ApiRouter, OriginCheckGuardsFamiliesButNotProbes) {
  serve();
  // This origin is neither the server's own nor on a private network, so it fails the origin rules
  // while the probes, which sit outside them, still answer.
  test::HeaderList evil = {{"Origin", "https://evil.example"}};
  EXPECT_EQ(get("/api/health", evil).status, 200u);
  EXPECT_EQ(get("/api/startup-status", evil).status, 200u);
  auto refused = get("/api/tasks", evil);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_TRUE(refused.body.empty());
  EXPECT_EQ(refused.header("Access-Control-Allow-Origin").value_or(""), "*") << "CORS wraps the origin check";
  EXPECT_EQ(get("/api/tasks").body, "tasks");
  // The port is known only once the server runs, so its own origin has to be put together here.
  auto self = "http://127.0.0.1:" + std::to_string(server_->port());
  EXPECT_EQ(get("/api/tasks", {{"Origin", self}}).status, 200u);
}

TEST_F(ApiRouter, PreflightIsApprovedOnlyForOriginsTheRequestWouldPass) {
  serve();
  HttpClient c(server_->port());
  const std::string self = "http://127.0.0.1:" + std::to_string(server_->port());
  struct Case {
    const char* path;
    std::string origin;
    unsigned status;
  };
  // The family path asks validate_origin through the `admits` hook, while the probes' cross-origin
  // layer was built before that hook was set. The same foreign origin therefore gets 403 on one
  // path and 200 on the other.
  for (const auto& k : std::vector<Case>{{"/api/tasks", self, 200},
                                         {"/api/tasks", "zelqo://app", 200},
                                         {"/api/tasks", "https://evil.example", 403},
                                         {"/api/health", "https://evil.example", 200}}) {
    // OPTIONS together with these two headers is what makes a request a preflight.
    auto pre = c.request("OPTIONS", k.path, {{"Origin", k.origin}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(pre.status, k.status) << k.path << " " << k.origin;
    if (k.status != 200) {
      // A browser takes the missing header as a refusal and does not send the real request.
      EXPECT_FALSE(pre.header("Access-Control-Allow-Origin")) << k.origin;
      continue;
    }
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin").value_or(""), "*");
    // The methods and headers come back in the order in which router() lists them.
    EXPECT_EQ(pre.header("Access-Control-Allow-Methods").value_or(""), "GET,POST,PUT,PATCH,DELETE,OPTIONS");
    EXPECT_EQ(pre.header("Access-Control-Allow-Headers").value_or(""), "content-type,authorization,accept,origin");
  }
}

TEST_F(ApiRouter, RebindingHostIsRefusedEverywhere) {
  serve();
  auto port = std::to_string(server_->port());
  // In DNS rebinding a foreign name resolves to this machine, and the browser still sends that
  // name as Host. The host check is the outermost layer, so even a probe is refused.
  EXPECT_EQ(get("/api/health", {{"Host", "attacker.example:" + port}}).status, 403u);
  // Origin and Host agree here, so the origin check by itself would admit the request; the 403
  // comes from the host check.
  EXPECT_EQ(get("/api/tasks", {{"Host", "attacker.example:" + port}, {"Origin", "http://attacker.example:" + port}}).status,
            403u)
      << "an origin equal to a rebound Host does not pass";
  EXPECT_EQ(get("/api/health", {{"Host", "localhost:" + port}}).status, 200u);
}

TEST_F(ApiRouter, WithoutFrontendDirUnknownPathsAreEmpty404) {
  // Must come before serve(); with the variable unset, no site and so no fallback is mounted.
  test::ScopedEnv unset("ZQ_FRONTEND_DIR", nullptr);
  serve();
  auto r = get("/");
  EXPECT_EQ(r.status, 404u);
  EXPECT_TRUE(r.body.empty());
}

TEST_F(ApiRouter, FrontendDirServesTheWebUiWithNoCache) {
  auto site = dir_.path() / "frontend";
  fs::create_directories(site / "assets");
  std::ofstream(site / "index.html") << "<app/>";
  std::ofstream(site / "assets" / "main.css") << "body{}";
  // Lies beside the site directory, not in it, so a path that climbed out would show up as
  // "secret" in the body.
  std::ofstream(dir_.path() / "db-secret.txt") << "secret";
  test::ScopedEnv frontend("ZQ_FRONTEND_DIR", site.c_str());
  serve();

  auto root = get("/");
  EXPECT_EQ(root.status, 200u);
  EXPECT_EQ(root.body, "<app/>");
  EXPECT_EQ(root.header("Cache-Control").value_or(""), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(get("/assets/main.css").header("Content-Type").value_or(""), "text/css");
  // A path without a file gets the index page, so the web UI can still draw its own view, but the
  // status stays 404.
  auto spa = get("/projects/42");
  EXPECT_EQ(spa.status, 404u);
  EXPECT_EQ(spa.body, "<app/>");
  EXPECT_EQ(spa.header("Cache-Control").value_or(""), "no-cache, no-store, must-revalidate");
  // The same climb in three spellings: plain, with encoded dots and with encoded slashes. The last
  // starts in "assets" and so needs two steps up.
  for (const char* escape : {"/../db-secret.txt", "/%2e%2e/db-secret.txt", "/assets/..%2F..%2Fdb-secret.txt"}) {
    auto r = get(escape);
    EXPECT_EQ(r.status, 404u) << escape;
    EXPECT_EQ(r.body, "<app/>") << escape;
  }
  EXPECT_EQ(get("/api/health").body.find("OK") != std::string::npos, true) << "routes still win";
}

TEST_F(ApiRouter, TheWindowsOneTimeAddressSetsTheSessionOnce) {
  auto site = dir_.path() / "frontend";
  fs::create_directories(site);
  std::ofstream(site / "index.html") << "<app/>";
  test::ScopedEnv frontend("ZQ_FRONTEND_DIR", site.c_str());
  serve();
  using test::Credentials;
  // Sends no token and no cookie, so only the code in the address can grant anything.
  auto open = [&](const std::string& target) { return test::http_get(server_->port(), target, {}, Credentials::none); };

  const auto code = issue_window_code();
  // The first use spends the code: it sets the cookie and redirects to "/", and the loop below
  // expects the same code to fail.
  auto first = open("/api/session?code=" + code);
  EXPECT_EQ(first.status, 303u);
  EXPECT_EQ(first.header("Location").value_or(""), "/");
  EXPECT_EQ(first.header("Set-Cookie").value_or(""),
            "zelqo_session=" + utils::api_token() + "; HttpOnly; SameSite=Strict; Path=/");
  // The cookie's value is the API token itself, which is why one cookie opens both the pages and
  // the API.
  const test::HeaderList session = {{"Cookie", "zelqo_session=" + utils::api_token()}};
  EXPECT_EQ(test::http_get(server_->port(), "/", session, Credentials::none).body, "<app/>");
  EXPECT_EQ(test::http_get(server_->port(), "/api/tasks", session, Credentials::none).body, "tasks");

  const auto expired = issue_window_code(std::chrono::milliseconds(1));
  // The code lives for 1 ms, so 5 ms is enough for it to run out.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A spent, an expired, an invented and a missing code, then a page without a session: all get
  // the same answer, so the reply does not tell which case it was.
  for (const std::string& refused : {"/api/session?code=" + code, "/api/session?code=" + expired,
                                     std::string("/api/session?code=forged"), std::string("/api/session"), std::string("/")}) {
    auto r = open(refused);
    EXPECT_EQ(r.status, 401u) << refused;
    EXPECT_FALSE(r.header("Set-Cookie")) << refused;
    EXPECT_NE(r.body.find("Open Zelqo from its window"), std::string::npos) << refused;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/html; charset=utf-8");
  }
  const test::HeaderList forged = {{"Cookie", "zelqo_session=" + std::string(43, 'x')}};
  EXPECT_EQ(test::http_get(server_->port(), "/api/tasks", forged, Credentials::none).status, 401u);
  // Without a session this is 401, not the 404 with the index page seen above, because the session
  // check runs before the file lookup.
  EXPECT_EQ(test::http_get(server_->port(), "/projects/1", forged, Credentials::none).status, 401u);
}

TEST(WindowLink, NamesAnAddressToCall) {
  EXPECT_TRUE(window_link("0.0.0.0", 19420).starts_with("http://127.0.0.1:19420/api/session?code="));
  // An IPv6 address needs brackets in a URL, or its colons would run into the port.
  EXPECT_TRUE(window_link("::1", 7).starts_with("http://[::1]:7/api/session?code="));
  EXPECT_NE(window_link("127.0.0.1", 1), window_link("127.0.0.1", 1)) << "a fresh code each time";
}

}  // namespace
}  // namespace zq::server
