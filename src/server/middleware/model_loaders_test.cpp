/*
 * Runs the record loaders against a real database and a real HTTP server, checking the status, the
 * body, the log lines and whether the handler was reached. The fixture mounts one router per
 * loader and merges them into one server. Handlers count their calls in a shared counter, so a
 * test can prove that a refused request stopped in the middleware. The project route also echoes
 * the loaded record's name, which shows that the row itself arrived.
 */
#include "server/middleware/model_loaders.h"

#include "db/models/project.h"
#include "db/query.h"
#include "tests/support/http_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

namespace zq::server::middleware {
namespace {

namespace models = db::models;

std::expected<void, db::DbError> no_hook(db::Connection&) { return {}; }

// Each loader behind its own path, its handler answering with what it received.
class RecordLoader : public ::testing::Test {
 protected:
  // The result of connecting is dereferenced unchecked, so these tests presuppose that the
  // database opens.
  RecordLoader() : db_(*db::DBService::connect_with_hook({.data_dir = dir_.path(), .app_version = "test"}, no_hook)) {
    http::Router top;
    add(top, "/tags/{tag_id}", load_tag_middleware(db_));
    add(top, "/tasks/{task_id}", load_task_middleware(db_));
    add(top, "/sessions/{session_id}", load_session_middleware(db_));
    add(top, "/task-attempts/{id}", load_workspace_middleware(db_));
    add(top, "/execution-processes/{id}", load_execution_process_middleware(db_));
    http::Router projects;
    projects.get("/projects/{id}", [this](http::Request& req) -> boost::asio::awaitable<http::Response> {
      ++handled_;
      // Takes the record out by its type; "no record" would show that the loader let the request
      // through without storing one.
      auto p = req.extensions.take<models::Project>();
      co_return http::Response::text(200, p ? p->name : "no record");
    });
    // Two parameters behind a loader that expects one, to reach its 400 for a wrong count.
    projects.get("/projects/{id}/{other}", [](http::Request&) -> boost::asio::awaitable<http::Response> {
      co_return http::Response::empty(200);
    });
    projects.layer(load_project_middleware(db_));
    top.merge(std::move(projects));
    server_.emplace(std::move(top));
  }

  // Gives the loader a router of its own, so that it wraps this one path and not the others merged
  // into `top`.
  void add(http::Router& top, std::string_view path, http::Layer loader) {
    http::Router r;
    r.get(path, [this](http::Request&) -> boost::asio::awaitable<http::Response> {
      ++handled_;
      co_return http::Response::empty(200);
    });
    r.layer(loader);
    top.merge(std::move(r));
  }

  test::HttpReply get(const std::string& target) { return test::http_get(server_->port(), target); }

  // Declaration order matters: `db_` is built from this directory's path, and `server_`, whose
  // handlers use `handled_` through `this`, is destroyed first.
  test::TempDir dir_;
  db::DBService db_;
  int handled_ = 0;
  std::optional<test::TestServer> server_;
};

TEST_F(RecordLoader, HandsTheStoredRecordToTheHandler) {
  auto id = utils::Uuid::new_v4();
  ASSERT_TRUE(models::Project::create(db_.pool(), models::CreateProject{"Board", {}, {}, {}}, id));
  auto r = get("/projects/" + id.to_string());
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "Board");
}

TEST_F(RecordLoader, MissingRowIs404WithItsWarningAndNoHandler) {
  const std::pair<std::string, std::string> loaders[] = {
      {"/tags/", "Tag {} not found"},
      {"/tasks/", "Task {} not found"},
      {"/projects/", "Project {} not found"},
      {"/sessions/", "Session {} not found"},
      {"/task-attempts/", "Workspace {} not found"},
      {"/execution-processes/", "ExecutionProcess {} not found"},
  };
  for (const auto& [prefix, text] : loaders) {
    // A fresh capture for each loader, so the comparison below sees the line of this one request.
    test::LogCapture logs;
    auto id = utils::Uuid::new_v4().to_string();
    auto r = get(prefix + id);
    EXPECT_EQ(r.status, 404u) << prefix;
    EXPECT_TRUE(r.body.empty());
    EXPECT_FALSE(r.header("Content-Type"));
    auto expected = text;
    // Fills the placeholder by hand to get the exact line expected for this id.
    expected.replace(expected.find("{}"), 2, id);
    EXPECT_EQ(logs.lines(), (std::vector<test::LogLine>{{spdlog::level::warn, expected}})) << prefix;
  }
  EXPECT_EQ(handled_, 0);
}

TEST_F(RecordLoader, BadIdIs400WithoutALogLine) {
  test::LogCapture logs;
  EXPECT_EQ(get("/tasks/not-a-uuid").status, 400u);
  // The count is checked before the id is parsed, so "x" is not what gets this refused.
  EXPECT_EQ(get("/projects/x/y").status, 400u) << "more than one parameter";
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(handled_, 0);
}

TEST_F(RecordLoader, DatabaseFailureIs500WithAnErrorLineAndNoEnvelope) {
  // With the table renamed, the lookup fails as a query instead of finding no row, which leads to
  // the 500 path.
  ASSERT_TRUE(db::execute(db_.pool(), "ALTER TABLE projects RENAME TO projects_gone"));
  test::LogCapture logs;
  auto id = utils::Uuid::new_v4();
  auto r = get("/projects/" + id.to_string());
  EXPECT_EQ(r.status, 500u);
  EXPECT_TRUE(r.body.empty());
  auto lines = logs.lines();
  // Stops here on a wrong count, since `lines[0]` would be out of bounds on an empty list.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::err);
  EXPECT_TRUE(lines[0].message.starts_with("Failed to fetch project " + id.to_string() + ": ")) << lines[0].message;
  EXPECT_EQ(handled_, 0);
}

}  // namespace
}  // namespace zq::server::middleware
