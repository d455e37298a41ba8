/*
 * Drives the MCP registry and server routes over HTTP against a fake registry, so both the replies
 * and the outgoing sync request can be checked. The fixture points the application state at the
 * fake and then starts the router. Each test must sync first, because the list, detail and install
 * checks rely on the rows that a sync caches. One test covers syncing and reading the registry;
 * the other takes servers through install, switching, quality reports, credentials and uninstall,
 * and its steps build on each other in order.
 */
#include "server/routes/routes_test_fixture.h"

#include "db/models/mcp_server.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zq::server::routes::testing {
namespace {

using McpJ = nlohmann::json;

// The routes over a deployment whose default registry is a loopback server
// listing two servers.
class McpRoutes : public ApiTest {
 protected:
  // Members are initialised before this body runs, so the fake registry already has its URL here.
  // The settings are put in place before the router is built from the state.
  McpRoutes() {
    state_->mcp_registry.default_url = registry_.base_url() + "/servers";
    state_->mcp_registry.allow_loopback_http = true;
    server_.emplace(router(*state_));
  }
  // Checks for status 200 without ending the test, then returns the reply's data member. A refused
  // request therefore shows its method, target and body in the test output.
  McpJ data(std::string_view method, std::string_view target, std::optional<McpJ> body = {}) {
    auto r = call(method, target, std::move(body));
    EXPECT_EQ(r.status, 200u) << method << " " << target << ": " << r.body;
    return json(r)["data"];
  }
  // Returns status and message as a pair, so one comparison covers both; it does not check that
  // the call really failed.
  std::pair<unsigned, std::string> failure(std::string_view method, std::string_view target,
                                           std::optional<McpJ> body = {}) {
    auto r = call(method, target, std::move(body));
    return {r.status, json(r)["message"]};
  }
  void synced() { data("POST", "/api/mcp/registry/sync", McpJ::object()); }

  // Must stay declared before data_dir_, which reads its path. Destruction runs in reverse, so the
  // environment guard goes before the directory does.
  test::TempDir key_dir_;
  test::ScopedEnv data_dir_{"ZQ_DATA_DIR", key_dir_.path().c_str()};
  // Gives the same answer whatever is asked. The second server has no install_command or tags, and
  // its id equals the last segment of the /api/mcp/installed route, which sets up the name clash
  // tested below.
  test::FakeHttpServer registry_{[](const test::FakeRequest&) {
    return test::FakeResponse{200,
                              R"([{"id":"fs","name":"Filesystem","install_command":"npx -y fs-server","star_count":5,)"
                              R"("tags":["file"]},{"id":"installed","name":"Odd","star_count":1}])",
                              "application/json",
                              {},
                              {{"ETag", "\"r1\""}}};
  }};
};

TEST_F(McpRoutes, TheRegistryIsSyncedListedSearchedAndRead) {
  EXPECT_EQ(data("POST", "/api/mcp/registry/sync", McpJ::object()),
            (McpJ{{"synced_count", 2}, {"new_etag", "\"r1\""}, {"was_modified", true}}));
  // The sync without a URL in its body goes to the configured default_url, whose path is /servers.
  EXPECT_EQ(registry_.requests()[0].target, "/servers");
  const McpJ listed = data("GET", "/api/mcp/registry?limit=10");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["server_id"], "fs");
  // Tags come back as a string holding JSON text, not as a JSON array.
  EXPECT_EQ(listed[0]["tags"], R"(["file"])");
  EXPECT_EQ(data("GET", "/api/mcp/registry/search?query=file"), data("GET", "/api/mcp/registry?query=file"));
  // Only fs matches "file", through its name and its tag; "Odd" has neither.
  EXPECT_EQ(data("GET", "/api/mcp/registry/search?query=file").size(), 1u);
  // %20 decodes to a single space. The next check shows that such a query alone filters nothing,
  // so the empty result here is due to the category.
  EXPECT_EQ(data("GET", "/api/mcp/registry?query=%20&category=none").size(), 0u);
  EXPECT_EQ(data("GET", "/api/mcp/registry?query=%20").size(), 2u);
  EXPECT_EQ(call("GET", "/api/mcp/registry?limit=ten").status, 400u);
  EXPECT_EQ(data("GET", "/api/mcp/fs")["name"], "Filesystem");
  // An unknown id is not a 404 on this route but a 200 with null data.
  EXPECT_TRUE(data("GET", "/api/mcp/nope").is_null());
  EXPECT_TRUE(data("GET", "/api/mcp/installed").is_array()) << "never the detail of a server named installed";
  EXPECT_EQ(call("GET", "/api/mcp/registry/sync").status, 405u);
  EXPECT_EQ(call("POST", "/api/mcp/registry/sync").status, 415u);
  // Sent by hand to combine a JSON content type with an empty body. That must give 400, distinct
  // from the 415 for the call above that passes no body.
  const auto empty = test::HttpClient(server_->port())
                         .request("POST", "/api/mcp/registry/sync", {{"Content-Type", "application/json"}}, "");
  EXPECT_EQ(empty.status, 400u);
}

TEST_F(McpRoutes, ServersAreInstalledSwitchedReportedAndUninstalledWithTheirCredential) {
  synced();
  // Starts before the first install, so it covers the log lines counted below and, at the end, the
  // absence of the credential.
  test::LogCapture logs;
  const McpJ installed = data("POST", "/api/mcp/fs/install", McpJ{{"agent", "CLAUDE_CODE"}});
  EXPECT_EQ(installed["display_name"], "Filesystem");
  // The registry's command line "npx -y fs-server" is split at its spaces: the first word is the
  // command and the other two are the arguments.
  EXPECT_EQ(installed["config_json"], R"({"command":"npx","args":["-y","fs-server"]})");
  EXPECT_EQ(installed["has_credential"], false);
  EXPECT_EQ(logs.count("Installed MCP server 'fs' for agent 'CLAUDE_CODE' in DB-backed mode (no agent config file "
                       "writes)"),
            1);
  EXPECT_EQ(failure("POST", "/api/mcp/nope/install", McpJ{{"agent", "x"}}),
            std::pair(404u, std::string("server not found in registry: nope")));
  EXPECT_EQ(call("POST", "/api/mcp/fs/install", McpJ::object()).status, 422u);

  // Disabling the server and reporting one failed call give the row state that the second install,
  // for another agent, must leave as it is.
  EXPECT_TRUE(data("PUT", "/api/mcp/fs/enabled", McpJ{{"enabled", false}}).is_null());
  EXPECT_TRUE(data("POST", "/api/mcp/fs/quality", McpJ{{"success", false}, {"latency_ms", 250}, {"error_message", "x"}})
                  .is_null());
  const McpJ again = data("POST", "/api/mcp/fs/install", McpJ{{"agent", "CODEX"}});
  EXPECT_EQ(again["enabled"], false);
  EXPECT_EQ(again["total_calls"], 1);
  EXPECT_EQ(again["last_error"], "x");
  // The timestamps are compared as text, and equality passes because both installs can fall on the
  // same instant.
  EXPECT_GE(again["installed_at"].get<std::string>(), installed["installed_at"].get<std::string>());
  // Switching or reporting on an id that is not installed succeeds with null data, and the list
  // size after the loop shows that it adds no row.
  for (const char* path : {"/api/mcp/ghost/enabled", "/api/mcp/ghost/quality"}) {
    const McpJ body = std::string(path).ends_with("enabled") ? McpJ{{"enabled", true}}
                                                             : McpJ{{"success", true}, {"latency_ms", 1.5}};
    EXPECT_TRUE(data(std::string(path).ends_with("enabled") ? "PUT" : "POST", path, body).is_null()) << path;
  }
  EXPECT_EQ(data("GET", "/api/mcp/installed").size(), 1u);

  // A credential for an id not installed is stored and reported; its later install does not show it.
  EXPECT_TRUE(data("PUT", "/api/mcp/installed/credential", McpJ{{"credential", "s3cret-token"}}).is_null());
  EXPECT_EQ(data("GET", "/api/mcp/installed/credential"), (McpJ{{"has_credential", true}}));
  EXPECT_EQ(data("POST", "/api/mcp/installed/install", McpJ{{"agent", "a"}})["has_credential"], false);
  EXPECT_EQ(data("GET", "/api/mcp/installed/credential"), (McpJ{{"has_credential", true}}));
  EXPECT_TRUE(data("PUT", "/api/mcp/fs/credential", McpJ{{"credential", ""}}).is_null());
  // Unlike the install reply above, the list does report the stored credential. Index 1 relies on
  // fs being listed first.
  EXPECT_EQ(data("GET", "/api/mcp/installed")[1]["has_credential"], true);

  EXPECT_EQ(failure("POST", "/api/mcp/ghost/uninstall"), std::pair(404u, std::string("server not installed: ghost")));
  // A failed uninstall must not touch a credential stored for the same id.
  EXPECT_TRUE(data("PUT", "/api/mcp/ghost/credential", McpJ{{"credential", "c"}}).is_null());
  EXPECT_EQ(failure("POST", "/api/mcp/ghost/uninstall").first, 404u);
  EXPECT_EQ(data("GET", "/api/mcp/ghost/credential"), (McpJ{{"has_credential", true}})) << "left in place";

  EXPECT_TRUE(data("POST", "/api/mcp/fs/uninstall?agent=CODEX").is_null());
  EXPECT_EQ(data("GET", "/api/mcp/fs/credential"), (McpJ{{"has_credential", false}}));
  EXPECT_TRUE(data("POST", "/api/mcp/installed/uninstall").is_null());
  // The agent query parameter appears in the log as Some("CODEX"), and a call without it as None.
  EXPECT_EQ(logs.count("Uninstalled MCP server 'fs' (agent=Some(\"CODEX\")) in DB-backed mode"), 1);
  EXPECT_EQ(logs.count("Uninstalled MCP server 'installed' (agent=None) in DB-backed mode"), 1);
  EXPECT_TRUE(data("GET", "/api/mcp/installed").empty());
  EXPECT_EQ(data("GET", "/api/mcp/fs")["name"], "Filesystem") << "the cached row stays";
  EXPECT_EQ(logs.count("s3cret-token"), 0);
}

}  // namespace
}  // namespace zq::server::routes::testing
