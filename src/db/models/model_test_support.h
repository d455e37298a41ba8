// For the record tests only: raw inserts of the rows the workspace, session
// and process records hang on, with the times and states a test chooses, over
// the migrated test database. One fixture per test; not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/query.h"
#include "db/sql_time.h"
#include "records/actions/executor_action.h"
#include "tests/support/migrated_db.h"
#include "utils/values/uuid.h"

namespace zq::db::models::testing {

using utils::Uuid;

class ModelTest : public test::MigratedDbTest {
 protected:
  template <class... Args>
  void run(std::string_view sql, const Args&... args) {
    auto r = execute(pool(), sql, args...);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }

  template <class T, class... Args>
  T one(std::string_view sql, const Args&... args) {
    auto r = fetch_one<T>(pool(), sql, args...);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? *r : T{};
  }

  Uuid project(const std::string& type = "coding") {
    return add("INSERT INTO projects (id, name, project_type) VALUES (?, 'p', ?)", type);
  }

  Uuid task(const Uuid& project_id, const std::string& status = "todo",
            const std::optional<Uuid>& parent_workspace = std::nullopt) {
    return add("INSERT INTO tasks (id, project_id, title, status, parent_workspace_id) VALUES (?, ?, 't', ?, ?)",
               project_id, status, parent_workspace);
  }

  Uuid repo(const std::string& path, const std::string& display_name) {
    return add("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, ?, ?)", path, display_name,
               display_name);
  }

  Uuid workspace(const Uuid& task_id, const std::optional<std::string>& container_ref = std::nullopt) {
    return add("INSERT INTO workspaces (id, task_id, branch, container_ref) VALUES (?, ?, 'zq/b', ?)", task_id,
               container_ref);
  }

  // A null `created_at` takes the column default.
  Uuid session(const Uuid& workspace_id, const std::optional<std::string>& created_at = std::nullopt) {
    return add("INSERT INTO sessions (id, workspace_id, created_at) VALUES (?, ?, coalesce(?, " ZQ_SQL_NOW_MS "))",
               workspace_id, created_at);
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
    return add("INSERT INTO execution_processes (id, session_id, run_reason, status, created_at, started_at,"
               " updated_at, completed_at, executor_action, dropped) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               session_id, p.run_reason, p.status, p.created_at, p.created_at, p.created_at, p.completed_at,
               p.executor_action, p.dropped);
  }

};

// A stored action chain as the application writes it: a coding-agent request
// with the prompt, or (with no prompt) a setup script, followed by `next`.
inline std::string action_json(std::optional<std::string_view> prompt, std::string_view next = "null") {
  std::string typ = prompt ? R"({"type":"CodingAgentInitialRequest","prompt":")" + std::string(*prompt) +
                                 R"(","executor_profile_id":{"executor":"CLAUDE_CODE"},"working_dir":null})"
                           : R"({"type":"ScriptRequest","script":"make","language":"Bash","context":"SetupScript",)"
                             R"("working_dir":null})";
  return R"({"typ":)" + typ + R"(,"next_action":)" + std::string(next) + "}";
}

// A chain read from its JSON text; one that does not read is a fault of the test.
inline executors::ExecutorAction parse_action(std::string_view json) {
  auto action = utils::json::from_json<executors::ExecutorAction>(json);
  if (!action) throw std::invalid_argument(action.error().to_string());
  return std::move(*action);
}

}  // namespace zq::db::models::testing
