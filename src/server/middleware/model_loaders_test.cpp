#include "server/middleware/model_loaders.h"

#include "db/query.h"
#include "tests/support/http_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

namespace zq::server::middleware {
namespace {

// A stand-in record over the real projects table.
struct ProjectRow {
  utils::Uuid id;
  std::string name;
  static ProjectRow from_row(db::Row& r) { return {r.get<utils::Uuid>(0), r.get<std::string>(1)}; }
  static std::expected<std::optional<ProjectRow>, db::DbError> find_by_id(const db::Pool& pool, const utils::Uuid& id) {
    return db::fetch_optional<ProjectRow>(pool, "SELECT id, name FROM projects WHERE id = ?", id);
  }
};

std::expected<void, db::DbError> no_hook(db::Connection&) { return {}; }

class RecordLoader : public ::testing::Test {
 protected:
  RecordLoader() : db_(*db::DBService::connect_with_hook({.data_dir = dir_.path(), .app_version = "test"}, no_hook)) {
    http::Router project;
    project.get("/projects/{id}", [this](http::Request& req) -> boost::asio::awaitable<http::Response> {
      ++handled_;
      auto p = req.extensions.take<ProjectRow>();
      co_return http::Response::text(200, p ? p->name : "no record");
    });
    project.get("/two/{a}/{b}", [](http::Request&) -> boost::asio::awaitable<http::Response> {
      co_return http::Response::empty(200);
    });
    project.layer(load_record_middleware<ProjectRow>(db_, kProjectLoader, &ProjectRow::find_by_id));
    server_.emplace(std::move(project));
  }

  test::TempDir dir_;
  db::DBService db_;
  int handled_ = 0;
  std::optional<test::TestServer> server_;
};

TEST_F(RecordLoader, HandsTheStoredRecordToTheHandler) {
  auto id = utils::Uuid::new_v4();
  ASSERT_TRUE(db::execute(db_.pool(), "INSERT INTO projects (id, name) VALUES (?, ?)", id, std::string("Board")));
  auto r = test::http_get(server_->port(), "/projects/" + id.to_string());
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "Board");
}

TEST_F(RecordLoader, MissingRowIs404WithAWarningAndNoHandler) {
  test::LogCapture logs;
  auto id = utils::Uuid::new_v4();
  auto r = test::http_get(server_->port(), "/projects/" + id.to_string());
  EXPECT_EQ(r.status, 404u);
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.header("Content-Type"));
  EXPECT_EQ(logs.lines(), (std::vector<test::LogLine>{{spdlog::level::warn, "Project " + id.to_string() + " not found"}}));
  EXPECT_EQ(handled_, 0);
}

TEST_F(RecordLoader, BadIdIs400WithoutALogLine) {
  test::LogCapture logs;
  auto r = test::http_get(server_->port(), "/projects/not-a-uuid");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(test::http_get(server_->port(), "/two/x/y").status, 400u) << "more than one parameter";
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(handled_, 0);
}

TEST_F(RecordLoader, DatabaseFailureIs500WithAnErrorLineAndNoEnvelope) {
  ASSERT_TRUE(db::execute(db_.pool(), "ALTER TABLE projects RENAME TO projects_gone"));
  test::LogCapture logs;
  auto id = utils::Uuid::new_v4();
  auto r = test::http_get(server_->port(), "/projects/" + id.to_string());
  EXPECT_EQ(r.status, 500u);
  EXPECT_TRUE(r.body.empty());
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::err);
  EXPECT_TRUE(lines[0].message.starts_with("Failed to fetch project " + id.to_string() + ": ")) << lines[0].message;
  EXPECT_EQ(handled_, 0);
}

}  // namespace
}  // namespace zq::server::middleware
