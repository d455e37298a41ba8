// A migrated database in a temporary directory holding one running coding
// agent process with its session, workspace, task and project: the fixture of
// the log persistence benchmarks. One per benchmark; not thread-safe.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/query.h"
#include "utils/values/uuid.h"

namespace zq::bench {

struct ProcessDb {
  ProcessDb() {
    std::string templ = (std::filesystem::temp_directory_path() / "zq-process-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    pool.emplace(*db::Pool::open(db::DBService::base_connect_options(dir)));
    (void)db::run_migrations(*pool);
    const auto task = utils::Uuid::new_v4(), ws = utils::Uuid::new_v4(), session = utils::Uuid::new_v4();
    (void)db::execute(*pool, "INSERT INTO projects (id, name) VALUES (?, 'p')", project);
    (void)db::execute(*pool, "INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 't')", task, project);
    (void)db::execute(*pool, "INSERT INTO workspaces (id, task_id) VALUES (?, ?)", ws, task);
    (void)db::execute(*pool, "INSERT INTO sessions (id, workspace_id, executor) VALUES (?, ?, 'CLAUDE_CODE')", session,
                      ws);
    (void)db::execute(*pool,
                      "INSERT INTO execution_processes (id, session_id, run_reason, status) VALUES (?, ?, "
                      "'codingagent', 'running')",
                      process, session);
  }
  ~ProcessDb() {
    pool.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void clear() { (void)db::execute(*pool, "DELETE FROM execution_process_logs"); }

  std::filesystem::path dir;
  std::optional<db::Pool> pool;
  utils::Uuid project = utils::Uuid::new_v4();
  utils::Uuid process = utils::Uuid::new_v4();
};

}  // namespace zq::bench
