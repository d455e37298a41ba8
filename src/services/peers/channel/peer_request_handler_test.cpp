/*
 * Drives the peer RPC handler through handle_request against a migrated database and checks the
 * response frames it returns. The fixture's ok and failure helpers both go through ask, which
 * blocks until the request has finished, so a test can read or change rows with plain SQL between
 * two calls. State passes from one request to the next through the database, the recording
 * container host and the background task group, which the fixture owns and drains at the end.
 */
#include "services/peers/channel/peer_request_handler.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "db/query.h"
#include "tests/support/container_host/test_container_host.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/test_runtime.h"
#include "utils/async/task_group.h"

namespace zq::services::channel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class PeerRequestHandlerTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    auto database = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    // A failed assertion leaves SetUp here, so the dereference below needs a connected database;
    // host_ then stays null.
    ASSERT_TRUE(database) << database.error().message();
    host_ = std::make_shared<test::TestContainerHost>(*database, dir_.path() / "workspaces");
  }
  // Stops the group before waiting for it, with a limit of 5 seconds, because work a request left
  // there could still be using the host or the database.
  void TearDown() override {
    background_->stop();
    test::on_test_runtime(background_->wait(5s));
  }

  // Builds a new PeerBoard for each request around the same pool, host and task group. The default
  // id of 5 is the one the literal wire text and log line in the health test expect.
  p2p::ResponseFrame ask(std::string method, Json params = nullptr, std::uint64_t id = 5) {
    return test::on_test_runtime(
        handle_request(PeerBoard{pool(), host_, background_}, id, std::move(method), std::move(params)));
  }
  // The method is passed on as a copy because the failure message below still needs it. A response
  // without a payload comes back as JSON null, so a later comparison fails instead of
  // dereferencing nothing.
  Json ok(std::string method, Json params = nullptr) {
    auto r = ask(method, std::move(params));
    EXPECT_TRUE(r.ok) << method << ": " << r.error.value_or("");
    return r.payload ? r.payload->get() : Json();
  }
  // An error response must not carry a payload as well. A missing error text becomes "", which
  // then fails the caller's comparison.
  std::string failure(std::string method, Json params = nullptr) {
    auto r = ask(method, std::move(params));
    EXPECT_FALSE(r.ok) << method;
    EXPECT_FALSE(r.payload.has_value());
    return r.error.value_or("");
  }
  // The task must exist, since the fetched value is dereferenced unchecked.
  std::string updated_at(const utils::Uuid& task) {
    return *db::fetch_one<std::string>(pool(), "SELECT updated_at FROM tasks WHERE id = ?", task);
  }

  std::shared_ptr<test::TestContainerHost> host_;
  std::shared_ptr<utils::TaskGroup> background_ = std::make_shared<utils::TaskGroup>();
};

TEST_F(PeerRequestHandlerTest, HealthAnswersOkAndUnknownMethodsKeepTheirSpelling) {
  test::LogCapture logs;
  const auto wire = *p2p::encode(ask("health"));
  // The JSON text starts after the fixed-size prefix. Comparing it literally pins the order of the
  // keys as well as their values.
  EXPECT_EQ(std::string(wire.begin() + p2p::kFramePrefixSize, wire.end()),
            R"({"type":"res","id":5,"ok":true,"payload":{"status":"ok"}})");
  // Names are neither trimmed nor case-folded: another case, a trailing space and an empty name
  // are all unknown, and the error repeats them exactly.
  for (std::string method : {"Tasks.List", "tasks.list ", ""})
    EXPECT_EQ(failure(method), "unknown method: " + method);
  EXPECT_EQ(logs.count("p2p rpc error id=5 method=Tasks.List err=unknown method: Tasks.List"), 1);
}

TEST_F(PeerRequestHandlerTest, IdParametersAreCheckedBeforeAnythingElse) {
  struct Case {
    std::string method;
    Json params;
    std::string error;
  };
  // Parameters that are no object, an absent id and an id that is not a string all count as
  // missing, while a string that is no UUID is invalid. The create case with a random project but
  // no title shows that the title is checked before the insert could fail on the project.
  const std::vector<Case> cases = {
      {"tasks.list", nullptr, "missing project_id"},
      {"tasks.list", Json::array({"x"}), "missing project_id"},
      {"tasks.list", Json{{"project_id", 42}}, "missing project_id"},
      {"tasks.list", Json{{"project_id", "nope"}}, "invalid project_id: "},
      {"tasks.create", Json::object(), "missing project_id"},
      {"tasks.create", Json{{"project_id", utils::Uuid::new_v4().to_string()}}, "missing title"},
      {"tasks.update", Json{{"title", "x"}}, "missing task_id"},
      {"tasks.update", Json{{"task_id", "0000"}}, "invalid task_id: "},
      {"tasks.update", Json{{"task_id", utils::Uuid::new_v4().to_string()}}, "task not found"},
      {"tasks.delete", "x", "missing task_id"},
      {"tasks.delete", Json{{"task_id", "g0000000-0000-0000-0000-000000000000"}}, "invalid task_id: "},
  };
  for (const auto& c : cases) {
    const auto error = failure(c.method, c.params);
    EXPECT_TRUE(error.starts_with(c.error)) << c.method << " " << c.params.dump() << ": " << error;
    // An expected text ending in ": " is a prefix, so some reason has to follow it.
    if (c.error.ends_with(": ")) {
      EXPECT_GT(error.size(), c.error.size());
    }
  }
  // No rejected create may leave a row behind.
  EXPECT_EQ(db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM tasks"), 0);
}

TEST_F(PeerRequestHandlerTest, CreatedTasksAreListedNewestFirstWithTheirAttemptState) {
  const auto project = add_project();
  // An empty title is accepted as it is, and a description of the wrong type is stored as null
  // instead of failing the request.
  auto first = ok("tasks.create", {{"project_id", project.to_string()}, {"title", ""}, {"description", 7}});
  EXPECT_EQ(first["title"], "");
  EXPECT_TRUE(first["description"].is_null());
  EXPECT_EQ(first["status"], "todo");
  // Created in the same millisecond the two would tie: the first is made older.
  ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET created_at = '2000-01-01 00:00:00.000' WHERE id = ?",
                          *utils::Uuid::parse(first["id"].get<std::string>())));
  auto second = ok("tasks.create", {{"project_id", project.to_string()}, {"title", "b"}, {"description", "d"}});
  EXPECT_EQ(second["description"], "d");
  // The record's keys in its order, then the attempt state.
  auto keys = [](const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
  };
  EXPECT_EQ(keys(second).front(), "id");
  EXPECT_EQ(keys(second).back(), "updated_at");
  EXPECT_EQ(keys(second).size(), 20u);

  const auto list = ok("tasks.list", {{"project_id", project.to_string()}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second["id"]);
  EXPECT_EQ(list[1]["id"], first["id"]);
  // Three keys more than the 20 of the created record: the attempt state is added in listings and
  // is not part of what tasks.create returns.
  EXPECT_EQ(keys(list[0]).size(), 23u);
  EXPECT_EQ(list[0]["has_in_progress_attempt"], false);
  EXPECT_EQ(list[0]["executor"], "");
  // Listing an unknown project gives an empty array, not an error, whereas creating a task in one
  // fails.
  EXPECT_EQ(ok("tasks.list", {{"project_id", utils::Uuid::new_v4().to_string()}}), Json::array());

  // A project that does not exist: the insert's own failure.
  EXPECT_TRUE(failure("tasks.create", {{"project_id", utils::Uuid::new_v4().to_string()}, {"title", "t"}})
                  .starts_with("db error: "));
}

TEST_F(PeerRequestHandlerTest, UpdatesApplyWhatIsSentAndAnUnknownStatusWritesNothing) {
  const auto project = add_project();
  const auto task = add_task(project, "old");
  ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET description = 'kept', planned_date = '2026-01-02', "
                                  "updated_at = '2000-01-01 00:00:00.000' WHERE id = ?",
                          task));
  const std::string id = task.to_string();

  // With just the id sent, absent fields keep their values, yet the row is still written.
  auto same = ok("tasks.update", {{"task_id", id}});
  EXPECT_EQ(same["title"], "old");
  EXPECT_EQ(same["description"], "kept");
  EXPECT_EQ(same["planned_date"], "2026-01-02");
  EXPECT_NE(updated_at(task), "2000-01-01 00:00:00.000");  // only the modification time moved

  // Wrong types are treated by field: a title that is no string is ignored, while null or false
  // clears the nullable description and planned date.
  auto changed = ok("tasks.update", {{"task_id", id}, {"title", 5}, {"description", nullptr}, {"status", "In_Progress"},
                                     {"planned_date", false}});
  EXPECT_EQ(changed["title"], "old");  // not a string: kept
  EXPECT_TRUE(changed["description"].is_null());
  EXPECT_EQ(changed["status"], "inprogress");
  EXPECT_TRUE(changed["planned_date"].is_null());

  // The valid title travels with a bad status; the next update still finds "old", so the status
  // must be read before anything is written.
  EXPECT_EQ(failure("tasks.update", {{"task_id", id}, {"title", "new"}, {"status", "started"}}),
            "unknown task status: started");
  // A status that is no string is ignored like such a title; just an unreadable string is an
  // error.
  auto kept = ok("tasks.update", {{"task_id", id}, {"status", 3}, {"description", "back"}});
  EXPECT_EQ(kept["title"], "old");
  EXPECT_EQ(kept["status"], "inprogress");
  EXPECT_EQ(kept["description"], "back");
}

TEST_F(PeerRequestHandlerTest, StatusTextsReadInAnyCaseAndFailWithTheTextAsSent) {
  using db::models::TaskStatus;
  const std::vector<std::pair<std::string, TaskStatus>> known = {
      {"todo", TaskStatus::todo},         {"TODO", TaskStatus::todo},           {"inprogress", TaskStatus::inprogress},
      {"IN_PROGRESS", TaskStatus::inprogress}, {"InReview", TaskStatus::inreview}, {"in_review", TaskStatus::inreview},
      {"Done", TaskStatus::done},         {"cancelled", TaskStatus::cancelled},
  };
  for (const auto& [text, status] : known) EXPECT_EQ(parse_task_status(text), status) << text;
  // Surrounding blanks, hyphens, the one-l spelling and Cyrillic letters are not folded into a
  // known status.
  for (std::string text : {" todo", "in-progress", "canceled", "Started", "ТОДО"})
    EXPECT_EQ(parse_task_status(text).error(), "unknown task status: " + text);
}

TEST_F(PeerRequestHandlerTest, CountsAndProjectsCoverTheWholeBoard) {
  const auto a = add_project("a");
  const auto b = add_project("b");
  ASSERT_TRUE(db::execute(pool(), "UPDATE projects SET created_at = '2000-01-01 00:00:00.000' WHERE id = ?", a));
  ASSERT_TRUE(db::execute(pool(), "UPDATE projects SET hidden = 1 WHERE id = ?", b));
  for (const char* status : {"todo", "todo", "inprogress", "done", "done", "done", "done", "inreview", "cancelled"}) {
    const auto t = add_task(status[0] == 'd' ? b : a);
    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET status = ? WHERE id = ?", std::string(status), t));
  }
  EXPECT_EQ(ok("tasks.counts").dump(), R"({"in_progress":1,"total":3})");
  // An array as parameters is not refused here, as this method needs none.
  const auto projects = ok("projects.list", Json::array());
  ASSERT_EQ(projects.size(), 2u);  // the hidden one too
  // Project a was made older above, so b comes first: newest first, as with tasks.
  EXPECT_EQ(projects[0]["name"], "b");
}

// The board's deletion: the subtasks made from its workspaces are detached
// (their foreign key would refuse the row's deletion otherwise) and the
// workspaces' clean-up runs.
TEST_F(PeerRequestHandlerTest, DeletingATaskDetachesItsSubtasksAndCleansUpItsWorkspaces) {
  const auto project = add_project();
  const auto task = add_task(project, "parent");
  const auto workspace = add_workspace(task);
  ASSERT_TRUE(db::execute(pool(), "UPDATE workspaces SET container_ref = '/nowhere/ws' WHERE id = ?", workspace));
  const auto child = add_task(project, "child");
  // The child hangs on the parent's workspace, not on the parent task itself, so deleting the
  // parent has to clear this link first.
  ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET parent_workspace_id = ? WHERE id = ?", workspace, child));

  EXPECT_EQ(ok("tasks.delete", {{"task_id", task.to_string()}}).dump(), R"({"deleted":true})");
  EXPECT_EQ(db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM tasks WHERE id = ?", task), 0);
  // One count checks two things: the child row survived and its link is null.
  EXPECT_EQ(db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM tasks WHERE id = ? AND parent_workspace_id IS NULL",
                                        child),
            1);
  // Polled because the clean-up may still be under way when the response arrives; it must be
  // recorded exactly once.
  EXPECT_TRUE(test::eventually([&] { return std::ranges::count(host_->calls(), "cleanup_workspace") == 1; }, 5s));

  // Gone already, or never there: deleted all the same.
  EXPECT_EQ(ok("tasks.delete", {{"task_id", task.to_string()}}).dump(), R"({"deleted":true})");
}

}  // namespace
}  // namespace zq::services::channel
