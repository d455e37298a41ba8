#include "server/routes/routes_test_fixture.h"
#include "server/routes/task_hooks.h"

namespace zq::server::routes::testing {
namespace {

using Tasks = ApiTest;

TEST_F(Tasks, CreateUpdateAndReadBack) {
  auto p = project();
  auto created = call("POST", "/api/tasks", nlohmann::json{{"project_id", p.to_string()}, {"title", "Card"}, {"image_ids", nlohmann::json::array()}});
  ASSERT_EQ(created.status, 200u) << created.body;
  auto task = json(created)["data"];
  EXPECT_EQ(task["status"], "todo");
  const std::string id = task["id"];

  auto blank = call("PUT", "/api/tasks/" + id, nlohmann::json{{"description", "text"}});
  EXPECT_EQ(json(blank)["data"]["description"], "text");
  auto kept = call("PUT", "/api/tasks/" + id, nlohmann::json{{"description", nullptr}, {"status", "done"}});
  EXPECT_EQ(json(kept)["data"]["description"], "text");
  auto cleared = call("PUT", "/api/tasks/" + id, nlohmann::json{{"description", "   "}});
  EXPECT_TRUE(json(cleared)["data"]["description"].is_null());
  EXPECT_EQ(json(cleared)["data"]["status"], "done");

  EXPECT_EQ(json(call("GET", "/api/tasks/" + id))["data"]["title"], "Card");
  EXPECT_EQ(call("GET", "/api/tasks/" + utils::Uuid::new_v4().to_string()).status, 404u);
  EXPECT_EQ(call("POST", "/api/tasks", nlohmann::json{{"title", "x"}}).status, 422u);

  auto orphan = call("POST", "/api/tasks", nlohmann::json{{"project_id", utils::Uuid::new_v4().to_string()}, {"title", "x"}});
  EXPECT_EQ(orphan.status, 400u);
  EXPECT_EQ(json(orphan)["message"], "Project not found");
}

// Past 2262 or before 1677 a time does not fit in nanoseconds since 1970:
// refused as any unreadable time is, the process and the board untouched.
TEST_F(Tasks, ATimePastWhatATimestampHoldsIsRefused) {
  auto p = project();
  const std::string id = task(p, "kept").to_string();
  for (const char* far : {"9999-12-31T23:59:59Z", "1000-01-01T00:00:00Z", "2262-04-11T23:47:17Z"}) {
    const auto created = call("POST", "/api/tasks",
                              nlohmann::json{{"project_id", p.to_string()}, {"title", "far"}, {"planned_time", far}});
    EXPECT_EQ(created.status, 422u) << far << created.body;
    EXPECT_NE(created.body.find("expected an RFC 3339 timestamp"), std::string::npos) << created.body;
    EXPECT_EQ(call("PUT", "/api/tasks/" + id, nlohmann::json{{"planned_time", far}}).status, 422u) << far;
  }
  EXPECT_EQ(json(call("GET", "/api/tasks"))["data"].size(), 1u);
  EXPECT_TRUE(json(call("GET", "/api/tasks/" + id))["data"]["planned_time"].is_null());
}

TEST_F(Tasks, ListsSearchAndCounts) {
  auto p = project();
  task(p, "alpha", "inprogress");
  task(p, "a_b", "todo");
  task(project(), "other", "done");

  EXPECT_EQ(json(call("GET", "/api/tasks"))["data"].size(), 3u);
  EXPECT_EQ(json(call("GET", "/api/tasks?project_id=" + p.to_string()))["data"].size(), 2u);
  EXPECT_EQ(json(call("GET", "/api/tasks?project_id=" + p.to_string() + "&assistant_id=nobody"))["data"].size(), 0u);
  EXPECT_EQ(call("GET", "/api/tasks?project_id=nope").status, 400u);

  EXPECT_EQ(json(call("GET", "/api/tasks/search?search=a_"))["data"].size(), 1u);  // "_" is no wildcard
  EXPECT_EQ(json(call("GET", "/api/tasks/search?search=%25"))["data"].size(), 0u);
  EXPECT_EQ(json(call("GET", "/api/tasks/search?limit=1&offset=1"))["data"].size(), 1u);
  auto counts = json(call("GET", "/api/tasks/counts"))["data"];
  EXPECT_EQ(counts, (nlohmann::json{{"in_progress", 1}, {"total", 2}}));
}

TEST_F(Tasks, DeleteDetachesChildrenInOneTransaction) {
  auto p = project();
  auto parent = task(p, "parent");
  auto ws1 = workspace(parent, "/tmp/ws1");
  auto ws2 = workspace(parent, "/tmp/ws2");
  auto child = task(p, "child");
  sql("UPDATE tasks SET parent_workspace_id = ? WHERE id = ?", ws1, child);
  auto other = task(p, "other");
  sql("UPDATE tasks SET parent_workspace_id = ? WHERE id = ?", ws2, other);

  auto r = call("DELETE", "/api/tasks/" + parent.to_string());
  EXPECT_EQ(r.status, 202u);
  EXPECT_EQ(r.body, R"({"success":true,"data":null,"error_data":null,"message":null})");
  auto rest = json(call("GET", "/api/tasks"))["data"];
  ASSERT_EQ(rest.size(), 2u);
  for (const auto& t : rest) EXPECT_TRUE(t["parent_workspace_id"].is_null());
}

TEST_F(Tasks, DeleteOfAVanishedRowChangesNothing) {
  auto p = project();
  auto doomed = task(p, "doomed");
  auto ws = workspace(doomed, "/tmp/ws");
  auto child = task(p, "child");
  sql("UPDATE tasks SET parent_workspace_id = ? WHERE id = ?", ws, child);
  // The row is gone by the time the delete runs, though the loader saw it.
  auto hidden = db::execute(state_->db.pool(),
                            "CREATE TRIGGER hide BEFORE DELETE ON tasks WHEN OLD.title = 'doomed' BEGIN SELECT RAISE(IGNORE); END");
  ASSERT_TRUE(hidden) << hidden.error().message();
  EXPECT_EQ(call("DELETE", "/api/tasks/" + doomed.to_string()).status, 500u);
  EXPECT_EQ(json(call("GET", "/api/tasks/" + child.to_string()))["data"]["parent_workspace_id"], ws.to_string());
}

TEST_F(Tasks, UpdateOfAVanishedRowIsNotFound) {
  auto doomed = task(project(), "doomed");
  // The loader saw the row; the update finds it gone.
  auto hidden = db::execute(state_->db.pool(),
                            "CREATE TRIGGER hide BEFORE UPDATE ON tasks WHEN OLD.title = 'doomed' BEGIN SELECT RAISE(IGNORE); END");
  ASSERT_TRUE(hidden) << hidden.error().message();
  auto r = call("PUT", "/api/tasks/" + doomed.to_string(), nlohmann::json{{"title", "x"}});
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(json(r)["message"], "Task not found.");
}

TEST(TaskHookJson, CarriesPreviousStatusOnlyWhenGiven) {
  db::models::Task t;
  t.id = utils::Uuid::new_v4();
  t.project_id = utils::Uuid::new_v4();
  t.title = "T";
  t.status = db::models::TaskStatus::done;
  auto created = task_to_hook_json(t);
  EXPECT_FALSE(created.contains("previousStatus"));
  EXPECT_TRUE(created["description"].is_null());
  EXPECT_TRUE(created["externalItemId"].is_null());
  auto updated = task_to_hook_json(t, db::models::TaskStatus::inprogress);
  EXPECT_EQ(updated["status"], "Done");
  EXPECT_EQ(updated["previousStatus"], "InProgress");
  EXPECT_EQ(updated.begin().key(), "taskId");
}

TEST_F(Tasks, MovingARecurringTaskOnCreatesItsNextOccurrence) {
  auto p = project();
  auto id = task(p, "water the plants");
  sql(R"(UPDATE tasks SET recurrence_rule = '{"type":"daily"}', planned_date = '2099-01-01' WHERE id = ?)", id);
  auto moved = call("PUT", "/api/tasks/" + id.to_string(), nlohmann::json{{"status", "inprogress"}});
  ASSERT_EQ(moved.status, 200u) << moved.body;

  auto listed = json(call("GET", "/api/tasks?project_id=" + p.to_string()))["data"];
  ASSERT_EQ(listed.size(), 2u) << listed;
  const auto& child = listed[0]["id"] == id.to_string() ? listed[1] : listed[0];
  EXPECT_EQ(child["recurrence_source_task_id"], id.to_string());
  EXPECT_EQ(child["title"], "water the plants");
  EXPECT_EQ(child["status"], "todo");
  EXPECT_EQ(child["planned_date"], "2099-01-02");
}

}  // namespace
}  // namespace zq::server::routes::testing
