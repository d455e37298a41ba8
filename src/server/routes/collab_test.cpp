/*
 * Drives the integration routes end to end, from creating a configuration to writing a task's
 * status back, and compares replies, log lines and the requests that reach the fake work-item
 * service. Calls go through send(), which scans each reply, and data() and refusal() then unwrap
 * the success or failure envelope. State builds up within a test: configurations decide which
 * later calls are refused, an import changes what the next scan skips, and the fake server's
 * request log keeps growing. The steps inside a test therefore depend on their order.
 */
#include "server/routes/routes_test_fixture.h"

#include <mutex>

#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"

namespace zq::server::routes::testing {
namespace {

using CollabJ = nlohmann::json;

// The replacement token used in the update test starts with these same characters, so the search
// in send() finds either one.
constexpr std::string_view kCollabToken = "tok-planted-7f3a";

// The routes over a deployment whose Yunxiao endpoint is a loopback server
// answering the search with two work items; every reply body is checked for
// the planted token.
class CollabRoutes : public ApiTest {
 protected:
  // yunxiao_ is a member, so it is already running when this body asks for its URL. The routes are
  // built from the state after that URL is set.
  CollabRoutes() {
    state_->yunxiao.base_url = yunxiao_.base_url();
    server_.emplace(router(*state_));
  }
  // The checks look at the raw body rather than parsed fields, so a token or a creation time
  // nested at any depth is found, and so is one in a plain-text refusal. They don't end the test;
  // the reply still goes back to the caller.
  test::HttpReply send(std::string_view method, std::string_view target, std::optional<CollabJ> body = {}) {
    auto r = call(method, target, std::move(body));
    EXPECT_EQ(r.body.find(kCollabToken), std::string::npos) << target << ": " << r.body;
    EXPECT_EQ(r.body.find("created_at"), std::string::npos) << target << ": " << r.body;
    return r;
  }
  // For calls that must succeed. A route with nothing to return gives null here, which is why the
  // toggles, the delete and the write-back are checked with is_null().
  CollabJ data(std::string_view method, std::string_view target, std::optional<CollabJ> body = {}) {
    auto r = send(method, target, std::move(body));
    EXPECT_EQ(r.status, 200u) << method << " " << target << ": " << r.body;
    return json(r)["data"];
  }
  // A refusal's status and message.
  std::pair<unsigned, std::string> refusal(std::string_view method, std::string_view target,
                                           std::optional<CollabJ> body = {}) {
    // Fits only refusals that come in the JSON envelope. A malformed id is answered with text
    // starting "Invalid URL: ", which is not JSON, so the tests look at those replies through
    // send().
    auto r = send(method, target, std::move(body));
    const CollabJ envelope = json(r);
    EXPECT_EQ(envelope["success"], false) << r.body;
    EXPECT_TRUE(envelope["data"].is_null());
    return {r.status, envelope["message"]};
  }
  // The smallest accepted body, with no project and no integration type. Keys in extra are added
  // or replace the ones here: form({{"project_id", p}}) gives four keys, and the type is still
  // left to its default.
  static CollabJ form(CollabJ extra = CollabJ::object()) {
    CollabJ body{{"organization_id", "org"}, {"access_token", kCollabToken}, {"space_id", "space"}};
    body.update(extra);
    return body;
  }
  // Covers every request since the fixture was built, so a test compares sizes before and after a
  // call instead of expecting an absolute count.
  std::vector<test::FakeRequest> requests() const { return yunxiao_.requests(); }

  std::mutex mu_;
  test::FakeHttpServer yunxiao_{[](const test::FakeRequest& r) {
    // The total of 9 differs on purpose from the two items sent, so a route that counted the items
    // would be caught. The second item has no status.
    if (r.target.ends_with("/workitems:search"))
      return test::FakeResponse{
          200, R"({"result":[{"id":"w1","subject":"One","status":"新"},{"id":"w2","subject":"Two"}],"totalCount":9})"};
    if (r.target.ends_with("/sprints")) return test::FakeResponse{200, R"([{"id":"s1","name":"Sprint"}])"};
    // Any other request, such as those made by a write-back, succeeds with an empty object.
    return test::FakeResponse{200, "{}"};
  }};
};

// Pins the uniqueness rules: one global configuration per integration type, but one configuration
// per project whatever its type.
TEST_F(CollabRoutes, ConfigurationsAreCreatedGlobalOrPerProjectWithoutTheirToken) {
  test::LogCapture logs;
  const CollabJ global = data("POST", "/api/collab/config", form());
  EXPECT_TRUE(global["project_id"].is_null());
  EXPECT_EQ(global["integration_type"], "yunxiao");
  std::vector<std::string> keys;
  // ordered_json keeps the keys as sent. The plain json type sorts them by name, which would hide
  // a change in field order.
  const auto ordered = nlohmann::ordered_json::parse(send("GET", "/api/collab/config").body)["data"][0];
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "integration_type", "organization_id", "space_id",
                                            "sprint_id", "scan_enabled", "scan_interval_secs", "target_status",
                                            "default_executor", "writeback_enabled"}));
  EXPECT_EQ(logs.count("Created collab config (type: yunxiao, space: space)"), 1);

  const std::string nil = "00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(refusal("POST", "/api/collab/config", form()),
            std::pair(400u, std::string("Global config already exists for integration type: yunxiao")));
  // The nil UUID counts as no project, so this collides with the global configuration just as a
  // body without project_id does.
  EXPECT_EQ(refusal("POST", "/api/collab/config", form({{"project_id", nil}})).second,
            "Global config already exists for integration type: yunxiao");
  // A second global configuration is accepted because its type differs.
  const CollabJ jira = data("POST", "/api/collab/config", form({{"project_id", nil}, {"integration_type", "jira"}}));
  EXPECT_TRUE(jira["project_id"].is_null());

  const std::string project_text = project().to_string();
  // The global configurations are not a fallback here: a project without its own gets null, as a
  // success.
  EXPECT_TRUE(data("GET", "/api/collab/project/" + project_text + "/config").is_null());
  const CollabJ own = data("POST", "/api/collab/config", form({{"project_id", project_text}, {"sprint_id", "sp"}}));
  EXPECT_EQ(own["project_id"], project_text);
  EXPECT_EQ(data("GET", "/api/collab/project/" + project_text + "/config"), own);
  // The project's configuration is of type yunxiao and this one is github, yet it is refused,
  // since the type plays no part in the per-project rule.
  EXPECT_EQ(refusal("POST", "/api/collab/config", form({{"project_id", project_text}, {"integration_type", "github"}})),
            std::pair(400u, std::string("Config already exists for this project")));
  EXPECT_EQ(refusal("POST", "/api/collab/config", form({{"project_id", utils::Uuid::new_v4().to_string()}})),
            std::pair(400u, std::string("Project not found")));

  // Three in all: global yunxiao, global jira and the project's own. The integrations routes leave
  // out the project's, hence two below.
  EXPECT_EQ(data("GET", "/api/collab/config").size(), 3u);
  EXPECT_EQ(data("GET", "/api/integrations/configs").size(), 2u);
  // jira is listed first although it was created second.
  EXPECT_EQ(data("GET", "/api/integrations/status"),
            (CollabJ{{"configured_types", {"jira", "yunxiao"}},
                     {"configs", {{{"id", jira["id"]}, {"integration_type", "jira"}},
                                  {{"id", global["id"]}, {"integration_type", "yunxiao"}}}}}));
  EXPECT_EQ(logs.count(std::string(kCollabToken)), 0);
}

// Follows one configuration through its life, then pins how each route answers an id that doesn't
// exist.
TEST_F(CollabRoutes, ConfigurationsAreReadChangedSwitchedAndDeleted) {
  EXPECT_EQ(data("GET", "/api/integrations/status"),
            (CollabJ{{"configured_types", CollabJ::array()}, {"configs", CollabJ::array()}}));
  const std::string id = data("POST", "/api/collab/config", form({{"sprint_id", "sp"}}))["id"];
  const std::string path = "/api/collab/config/" + id;
  test::LogCapture logs;
  // An explicit null clears a field, while a field left out keeps its value: sprint_id goes from
  // "sp" to null and organization_id stays "org".
  const CollabJ changed = data("PUT", path, CollabJ{{"sprint_id", nullptr}, {"access_token", "tok-planted-7f3a-2"}});
  EXPECT_TRUE(changed["sprint_id"].is_null());
  EXPECT_EQ(changed["organization_id"], "org");
  EXPECT_EQ(data("GET", path), changed);
  EXPECT_EQ(logs.count("Updated collab config " + id), 1);

  EXPECT_TRUE(data("PUT", path + "/scan-enabled", CollabJ(true)).is_null());
  EXPECT_EQ(data("GET", path)["scan_enabled"], true);
  EXPECT_TRUE(data("PUT", path + "/scan-enabled", CollabJ(false)).is_null());
  EXPECT_EQ(logs.count("Toggled scan for config " + id + ": disabled"), 1);
  // The body must be a bare true or false; wrapping it in an object is refused.
  EXPECT_EQ(send("PUT", path + "/scan-enabled", CollabJ{{"enabled", false}}).status, 422u);

  const std::string unknown = "/api/collab/config/" + utils::Uuid::new_v4().to_string();
  EXPECT_EQ(refusal("GET", unknown), std::pair(400u, std::string("Config not found")));
  // The routes differ on an unknown id: reading and deleting give 400 with a message, updating
  // gives 500 with the general text, and the scan switch answers success with null.
  EXPECT_EQ(refusal("PUT", unknown, CollabJ::object()),
            std::pair(500u, std::string("An internal error occurred. Please try again.")));
  EXPECT_TRUE(data("PUT", unknown + "/scan-enabled", CollabJ(true)).is_null());
  EXPECT_EQ(refusal("DELETE", unknown), std::pair(400u, std::string("Config not found")));
  const auto not_uuid = send("GET", "/api/collab/config/abc");
  EXPECT_EQ(not_uuid.status, 400u);
  EXPECT_TRUE(not_uuid.body.starts_with("Invalid URL: ")) << not_uuid.body;
  EXPECT_EQ(send("POST", "/api/collab/config", CollabJ{{"organization_id", "o"}, {"space_id", "s"}}).status, 422u);

  EXPECT_TRUE(data("DELETE", path).is_null());
  EXPECT_EQ(logs.count("Deleted collab config " + id), 1);
  EXPECT_EQ(refusal("GET", path).second, "Config not found");
}

TEST_F(CollabRoutes, WorkItemsAreListedImportedScannedAndWrittenBack) {
  // This project has only the global configuration to lean on, and all four routes refuse it: work
  // items need a configuration of the project's own.
  const std::string global_only = project().to_string();
  data("POST", "/api/collab/config", form());
  for (const auto& [method, path, body] :
       std::initializer_list<std::tuple<const char*, std::string, std::optional<CollabJ>>>{
           {"GET", "/api/collab/project/" + global_only + "/workitems", std::nullopt},
           {"GET", "/api/collab/project/" + global_only + "/sprints", std::nullopt},
           {"POST", "/api/collab/import", CollabJ{{"project_id", global_only}, {"workitem_ids", {"w1"}}}},
           {"POST", "/api/collab/scan", CollabJ{{"project_id", global_only}}}}) {
    EXPECT_EQ(refusal(method, path, body),
              std::pair(400u, std::string("Configuration error: No integration configured for this project")))
        << path;
  }

  // The id is taken first because the string declared next is also named project and hides the
  // fixture's project() for the rest of the test.
  const utils::Uuid project_id = project();
  const std::string project = project_id.to_string();
  data("POST", "/api/collab/config", form({{"project_id", project}}));
  const CollabJ page = data("GET", "/api/collab/project/" + project + "/workitems?sprint_id=s1");
  EXPECT_EQ(page["total"], 9) << "the service's total, not the items counted";
  ASSERT_EQ(page["items"].size(), 2u);
  EXPECT_EQ(page["items"][0],
            (CollabJ{{"id", "w1"}, {"subject", "One"}, {"description", nullptr}, {"status", "新"},
                     {"already_imported", false}}));
  // A query key given twice is refused rather than one of the values being picked.
  EXPECT_EQ(send("GET", "/api/collab/project/" + project + "/workitems?sprint_id=a&sprint_id=b").status, 400u);
  EXPECT_EQ(data("GET", "/api/collab/project/" + project + "/sprints"),
            (CollabJ{{{"sprint_id", "s1"}, {"name", "Sprint"}, {"status", nullptr}}}));

  test::LogCapture logs;
  // An empty list is a valid import that finds nothing; leaving the list out altogether is refused
  // with 422 further down.
  EXPECT_EQ(data("POST", "/api/collab/import", CollabJ{{"project_id", project}, {"workitem_ids", CollabJ::array()}}),
            (CollabJ{{"total_found", 0}, {"imported", 0}, {"skipped", 0}, {"errors", CollabJ::array()}}));
  EXPECT_EQ(data("POST", "/api/collab/import", CollabJ{{"project_id", project}, {"workitem_ids", {"w2"}}}),
            (CollabJ{{"total_found", 1}, {"imported", 1}, {"skipped", 0}, {"errors", CollabJ::array()}}));
  EXPECT_EQ(logs.count("Import for project " + project + ": 1 imported, 0 skipped"), 1);
  EXPECT_EQ(send("POST", "/api/collab/import", CollabJ{{"project_id", project}}).status, 422u);
  // The scan finds w1 and w2. w2 was imported just above, so it is skipped and only w1 becomes a
  // task: 2 found, 1 imported, 1 skipped.
  EXPECT_EQ(data("POST", "/api/collab/scan", CollabJ{{"project_id", project}}),
            (CollabJ{{"total_found", 2}, {"imported", 1}, {"skipped", 1}, {"errors", CollabJ::array()}}));
  EXPECT_EQ(logs.count("Manual scan for project " + project + ": 1 imported, 1 skipped"), 1);

  // Write-back of an imported task; the retry route is never read as a task id.
  const auto task_id =
      *db::fetch_one<utils::Uuid>(state_->db.pool(), "SELECT id FROM tasks WHERE external_item_id = 'w1'");
  // The import and the scan have already added to the log, so the count starts here. One
  // write-back makes two requests, and the last carries the token in its header.
  const auto before = requests().size();
  EXPECT_TRUE(data("POST", "/api/collab/writeback/" + task_id.to_string()).is_null());
  EXPECT_EQ(requests().size(), before + 2);
  EXPECT_EQ(requests().back().header("x-yunxiao-token"), kCollabToken);
  EXPECT_EQ(logs.count("Manual writeback for task " + task_id.to_string()), 1);
  EXPECT_EQ(refusal("POST", "/api/collab/writeback/" + utils::Uuid::new_v4().to_string()),
            std::pair(400u, std::string("Task not found")));
  // The unknown task was refused before anything was sent to the service.
  EXPECT_EQ(requests().size(), before + 2);
  const auto not_uuid = send("POST", "/api/collab/writeback/abc");
  EXPECT_EQ(not_uuid.status, 400u);
  EXPECT_TRUE(not_uuid.body.starts_with("Invalid URL: ")) << not_uuid.body;

  // A task made directly, not by an import, has no external item to write to.
  const utils::Uuid by_hand = task(project_id, "by hand", "done");
  EXPECT_EQ(refusal("POST", "/api/collab/writeback/" + by_hand.to_string()),
            std::pair(400u, std::string("Invalid data: Task has no external item ID")));
  // "retry" is no UUID either, but unlike "abc" it reaches its own route and gets counts back. A
  // write-back that fails again is counted in the reply, which is still a success.
  EXPECT_EQ(data("POST", "/api/collab/writeback/retry"), (CollabJ{{"total", 1}, {"succeeded", 0}, {"failed", 1}}));
  EXPECT_EQ(logs.count("Retry failed writebacks: 0 succeeded, 1 failed out of 1"), 1);
  EXPECT_EQ(logs.count(std::string(kCollabToken)), 0);
}

}  // namespace
}  // namespace zq::server::routes::testing
