// A fresh database file in a temporary directory with every schema migration
// applied, opened as the application opens it: the fixture of record-query
// tests. Header-only (the test binaries that use it link zq_db); one per test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/pool.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"
#include "utils/values/uuid.h"

namespace zq::test {

class MigratedDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = db::Pool::open(db::DBService::base_connect_options(dir_.path()));
    ASSERT_TRUE(pool) << pool.error().message();
    pool_.emplace(std::move(*pool));
    auto ran = db::run_migrations(*pool_);
    ASSERT_TRUE(ran) << ran.error().message();
  }

  const db::Pool& pool() const { return *pool_; }

  // Raw rows for tests of queries that read other modules' tables. A null
  // `created_at` takes the column default.
  utils::Uuid add_project(const std::string& name = "p") {
    return add("INSERT INTO projects (id, name) VALUES (?, ?)", name);
  }
  utils::Uuid add_task(const utils::Uuid& project, const std::string& title = "t",
                       std::optional<std::string> created_at = std::nullopt) {
    return add("INSERT INTO tasks (id, project_id, title, created_at) VALUES (?, ?, ?, "
               "coalesce(?, strftime('%Y-%m-%d %H:%M:%f','now')))",
               project, title, created_at);
  }
  utils::Uuid add_workspace(const utils::Uuid& task) {
    return add("INSERT INTO workspaces (id, task_id) VALUES (?, ?)", task);
  }
  utils::Uuid add_session(const utils::Uuid& workspace, std::optional<std::string> executor,
                          const std::string& created_at) {
    return add("INSERT INTO sessions (id, workspace_id, executor, created_at) VALUES (?, ?, ?, ?)", workspace,
               executor, created_at);
  }
  utils::Uuid add_process(const utils::Uuid& session, const std::string& run_reason, const std::string& status,
                          const std::string& created_at) {
    return add("INSERT INTO execution_processes (id, session_id, run_reason, status, created_at)"
               " VALUES (?, ?, ?, ?, ?)",
               session, run_reason, status, created_at);
  }

  // Inserts with a new id bound first.
  template <class... Args>
  utils::Uuid add(const std::string& sql, const Args&... args) {
    const auto id = utils::Uuid::new_v4();
    auto done = db::execute(*pool_, sql, id, args...);
    EXPECT_TRUE(done) << sql << ": " << done.error().message();
    return id;
  }

  TempDir dir_;
  std::optional<db::Pool> pool_;
};

}  // namespace zq::test
