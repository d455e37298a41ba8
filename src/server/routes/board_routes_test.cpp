#include "server/routes/routes_test_fixture.h"

namespace zq::server::routes::testing {
namespace {

using BoardRoutes = ApiTest;

TEST_F(BoardRoutes, TagsFilterByNameOnly) {
  for (auto [name, content] : {std::pair{"ABC", "x"}, {"XabcX", "y"}, {"other", "abc"}})
    ASSERT_EQ(call("POST", "/api/tags", nlohmann::json{{"tag_name", name}, {"content", content}}).status, 200u);
  EXPECT_EQ(json(call("GET", "/api/tags?search=abc"))["data"].size(), 2u);
  EXPECT_EQ(json(call("GET", "/api/tags?search="))["data"].size(), 3u);
  EXPECT_EQ(call("POST", "/api/tags", nlohmann::json{{"tag_name", "a b"}, {"content", "c"}}).status, 500u);
  const std::string id = json(call("GET", "/api/tags?search=other"))["data"][0]["id"];
  EXPECT_EQ(json(call("PUT", "/api/tags/" + id, nlohmann::json::object()))["data"]["tag_name"], "other");
  EXPECT_EQ(call("DELETE", "/api/tags/" + id).status, 200u);
  EXPECT_EQ(call("DELETE", "/api/tags/" + id).status, 404u);
}

TEST_F(BoardRoutes, TaskDependenciesAreThin) {
  EXPECT_EQ(json(call("GET", "/api/task-dependencies"))["data"], nlohmann::json::array());
  auto created = call("POST", "/api/task-dependencies", nlohmann::json{{"from_task_id", "a"}, {"to_task_id", "b"}});
  ASSERT_EQ(created.status, 200u) << created.body;
  EXPECT_EQ(json(created)["data"]["dependency_type"], "blocks");
  EXPECT_EQ(call("POST", "/api/task-dependencies", nlohmann::json{{"from_task_id", "a"}, {"to_task_id", "b"}}).status, 500u);
  EXPECT_EQ(json(call("GET", "/api/task-dependencies?task_id=b"))["data"].size(), 1u);
  EXPECT_EQ(json(call("GET", "/api/task-dependencies?task_id=B"))["data"].size(), 0u);
  EXPECT_TRUE(json(call("DELETE", "/api/task-dependencies/no-such-id"))["success"]);
}

TEST_F(BoardRoutes, ContainerReferencesResolveOneLevelDeep) {
  auto t = task(project());
  auto ws = workspace(t, "/w/ws1");
  auto info = json(call("GET", "/api/containers/info?ref=/w/ws1/repo"))["data"];
  EXPECT_EQ(info["attempt_id"], ws.to_string());
  EXPECT_EQ(info["task_id"], t.to_string());
  EXPECT_EQ(call("GET", "/api/containers/info?ref=/w/ws1/repo/src").status, 500u);
  auto ctx = json(call("GET", "/api/containers/attempt-context?ref=/w/ws1"))["data"];
  EXPECT_EQ(ctx["workspace"]["id"], ws.to_string());
  EXPECT_EQ(ctx["workspace_repos"], nlohmann::json::array());
  EXPECT_EQ(call("GET", "/api/containers/info").status, 400u);
}

}  // namespace
}  // namespace zq::server::routes::testing
