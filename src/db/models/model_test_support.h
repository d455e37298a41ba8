// For the record tests only: a migrated database in a temporary directory and
// raw inserts of the rows the records hang on, with times the test chooses.
// One fixture per test; not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/pool.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"
#include "utils/uuid.h"

namespace zq::db::models::testing {

using utils::Uuid;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = Pool::open(DBService::base_connect_options(dir_.path()));
    ASSERT_TRUE(pool) << pool.error().message();
    pool_.emplace(std::move(*pool));
    auto migrated = run_migrations(*pool_);
    ASSERT_TRUE(migrated) << migrated.error().message();
  }

  const Pool& pool() const { return *pool_; }

  template <class... Args>
  void run(std::string_view sql, const Args&... args) {
    auto r = execute(*pool_, sql, args...);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }

  template <class T, class... Args>
  T one(std::string_view sql, const Args&... args) {
    auto r = fetch_one<T>(*pool_, sql, args...);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? *r : T{};
  }

  Uuid project(std::string_view type = "coding") {
    Uuid id = Uuid::new_v4();
    run("INSERT INTO projects (id, name, project_type) VALUES (?, 'p', ?)", id, type);
    return id;
  }

  Uuid task(const Uuid& project_id, std::string_view status = "todo",
            const std::optional<Uuid>& parent_workspace = std::nullopt) {
    Uuid id = Uuid::new_v4();
    run("INSERT INTO tasks (id, project_id, title, status, parent_workspace_id) VALUES (?, ?, 't', ?, ?)", id,
        project_id, status, parent_workspace);
    return id;
  }

  Uuid repo(std::string_view path, std::string_view display_name) {
    Uuid id = Uuid::new_v4();
    run("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, ?, ?)", id, path, display_name, display_name);
    return id;
  }

  Uuid workspace(const Uuid& task_id, std::optional<std::string> container_ref = std::nullopt) {
    Uuid id = Uuid::new_v4();
    run("INSERT INTO workspaces (id, task_id, branch, container_ref) VALUES (?, ?, 'zq/b', ?)", id, task_id,
        container_ref);
    return id;
  }

  Uuid session(const Uuid& workspace_id, std::optional<std::string> created_at = std::nullopt) {
    Uuid id = Uuid::new_v4();
    run("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", id, workspace_id);
    if (created_at) run("UPDATE sessions SET created_at = ?, updated_at = ? WHERE id = ?", *created_at, *created_at, id);
    return id;
  }

  struct Process {
    std::string_view run_reason = "codingagent";
    std::string_view status = "completed";
    std::string created_at = "2026-03-01T10:00:00+00:00";
    std::optional<std::string> completed_at = std::nullopt;
    std::string executor_action = "{}";
    bool dropped = false;
  };

  Uuid process(const Uuid& session_id, const Process& p) {
    Uuid id = Uuid::new_v4();
    run("INSERT INTO execution_processes (id, session_id, run_reason, status, created_at, started_at, updated_at,"
        " completed_at, executor_action, dropped) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        id, session_id, p.run_reason, p.status, p.created_at, p.created_at, p.created_at, p.completed_at,
        p.executor_action, p.dropped);
    return id;
  }

  test::TempDir dir_;
  std::optional<Pool> pool_;
};

// A stored action chain: a coding-agent request with the prompt, or (with no
// prompt) a setup script, followed by `next` when given.
inline std::string action_json(std::optional<std::string_view> prompt, std::string_view next = "null") {
  std::string typ = prompt ? R"({"type":"CodingAgentInitialRequest","prompt":")" + std::string(*prompt) + "\"}"
                           : R"({"type":"ScriptRequest","script":"make","language":"Bash","context":"SetupScript"})";
  return R"({"typ":)" + typ + R"(,"next_action":)" + std::string(next) + "}";
}

}  // namespace zq::db::models::testing
