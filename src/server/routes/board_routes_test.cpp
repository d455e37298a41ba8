/*
 * Exercises the tag, task dependency and container routes over HTTP on the shared API fixture.
 * Each test builds its rows through the routes or the fixture's helpers, then checks the replies
 * for good, refused and missing input. Within a test the steps build on each other, so the counts
 * expected late depend on which earlier calls were accepted.
 */
#include "server/routes/routes_test_fixture.h"

namespace zq::server::routes::testing {
namespace {

using BoardRoutes = ApiTest;

TEST_F(BoardRoutes, TagsFilterByNameOnly) {
  // The third tag has "abc" only in its content, so a search that also read the content would find
  // three instead of two. "ABC" must match as well, whatever its case.
  for (auto [name, content] : {std::pair{"ABC", "x"}, {"XabcX", "y"}, {"other", "abc"}})
    ASSERT_EQ(call("POST", "/api/tags", nlohmann::json{{"tag_name", name}, {"content", content}}).status, 200u);
  EXPECT_EQ(json(call("GET", "/api/tags?search=abc"))["data"].size(), 2u);
  // An empty search filters nothing and returns all three tags.
  EXPECT_EQ(json(call("GET", "/api/tags?search="))["data"].size(), 3u);
  EXPECT_EQ(call("POST", "/api/tags", nlohmann::json{{"tag_name", "a b"}, {"content", "c"}}).status, 500u);
  const std::string id = json(call("GET", "/api/tags?search=other"))["data"][0]["id"];
  // An empty object changes nothing: fields left out keep their stored values.
  EXPECT_EQ(json(call("PUT", "/api/tags/" + id, nlohmann::json::object()))["data"]["tag_name"], "other");
  // RAISE(IGNORE) makes SQLite skip the row without an error. The tag still loads but the update
  // changes nothing, just as if it had been deleted in between.
  sql("CREATE TRIGGER vanish BEFORE UPDATE ON tags BEGIN SELECT RAISE(IGNORE); END");
  EXPECT_EQ(call("PUT", "/api/tags/" + id, nlohmann::json::object()).status, 404u) << "deleted since it was loaded";
  sql("DROP TRIGGER vanish");
  EXPECT_EQ(call("DELETE", "/api/tags/" + id).status, 200u);
  EXPECT_EQ(call("DELETE", "/api/tags/" + id).status, 404u);
}

TEST_F(BoardRoutes, TaskDependenciesNameTwoDifferentExistingTasks) {
  auto p = project();
  const std::string a = task(p, "a").to_string(), b = task(p, "b").to_string();
  const std::string ghost = utils::Uuid::new_v4().to_string();
  // Without a type the key is left out of the body altogether, which tests the default "blocks".
  auto dep = [](const std::string& from, const std::string& to, std::optional<std::string> type = {}) {
    nlohmann::json body{{"from_task_id", from}, {"to_task_id", to}};
    if (type) body["dependency_type"] = *type;
    return body;
  };
  EXPECT_EQ(json(call("GET", "/api/task-dependencies"))["data"], nlohmann::json::array());
  auto created = call("POST", "/api/task-dependencies", dep(a, b));
  ASSERT_EQ(created.status, 200u) << created.body;
  EXPECT_EQ(json(created)["data"]["dependency_type"], "blocks");

  struct Case {
    nlohmann::json body;
    unsigned status;
    std::string message;
  };
  // The order counts: the edge from a to b already exists from the call above, so the first case
  // is a new edge in the other direction and the second a duplicate.
  for (const auto& c : std::vector<Case>{
           {dep(b, a, "related"), 200, ""},  // the reverse edge is another edge; cycles stay allowed
           {dep(a, b), 409, "This dependency between the two tasks already exists"},
           {dep(a, a), 400, "A task cannot depend on itself"},
           {dep(a, ghost), 400, "Task not found: " + ghost},
           {dep("x", b), 400, "Task not found: x"},
           {dep(a, b, "needs"), 400, R"(Unknown dependency_type "needs": expected "blocks", "requires" or "related")"},
       }) {
    auto r = call("POST", "/api/task-dependencies", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    // The accepted case has no error message to compare.
    if (c.status != 200) {
      EXPECT_EQ(json(r)["message"], c.message);
    }
  }
  // Both tasks exist here and the pair is new, so the refusal can only come from the plan.
  auto unknown_plan = dep(b, task(p, "c").to_string());
  unknown_plan["plan_id"] = "no-plan";
  EXPECT_EQ(call("POST", "/api/task-dependencies", unknown_plan).status, 400u);

  // Task b is the target of one edge and the source of the other, so the filter must look at both
  // ends. The count of two also shows that the refused requests stored nothing.
  EXPECT_EQ(json(call("GET", "/api/task-dependencies?task_id=" + b))["data"].size(), 2u);
  // The filter takes whole ids: the first eight characters of b match nothing.
  EXPECT_EQ(json(call("GET", "/api/task-dependencies?task_id=" + b.substr(0, 8)))["data"].size(), 0u);
  // Deleting an unknown id still succeeds, unlike deleting a tag.
  EXPECT_TRUE(json(call("DELETE", "/api/task-dependencies/no-such-id"))["success"]);
}

TEST_F(BoardRoutes, ContainerReferencesResolveToTheNearestAncestorWorkspace) {
  auto t = task(project());
  auto ws = workspace(t, "/w/ws1");
  auto info = json(call("GET", "/api/containers/info?ref=/w/ws1/repo"))["data"];
  EXPECT_EQ(info["attempt_id"], ws.to_string());
  EXPECT_EQ(info["task_id"], t.to_string());
  // An agent working in a repository's subdirectory still finds its attempt.
  auto deeper = call("GET", "/api/containers/info?ref=/w/ws1/repo/services/web");
  EXPECT_EQ(json(deeper)["data"]["attempt_id"], ws.to_string()) << deeper.body;
  // Both workspaces now contain the path asked for below, and the deeper one has to win.
  auto nested = workspace(t, "/w/ws1/repo/inner");
  EXPECT_EQ(json(call("GET", "/api/containers/info?ref=/w/ws1/repo/inner/x"))["data"]["attempt_id"],
            nested.to_string());
  // Sharing the parent "/w" is not enough; the reference must lie inside a workspace.
  auto outside = call("GET", "/api/containers/info?ref=/w/other/repo");
  EXPECT_EQ(outside.status, 404u);
  EXPECT_EQ(json(outside)["message"], "Workspace not found.");
  EXPECT_EQ(call("GET", "/api/containers/attempt-context?ref=/elsewhere").status, 404u);
  auto ctx = json(call("GET", "/api/containers/attempt-context?ref=/w/ws1"))["data"];
  EXPECT_EQ(ctx["workspace"]["id"], ws.to_string());
  EXPECT_EQ(ctx["workspace_repos"], nlohmann::json::array());
  // Leaving out the reference is a bad request, while one that matches nothing is not found.
  EXPECT_EQ(call("GET", "/api/containers/info").status, 400u);
}

}  // namespace
}  // namespace zq::server::routes::testing
