// The board query over one project of 10,000 tasks, each with an attempt (a
// workspace, a session, a set-up script and a coding agent), and writing the
// resulting rows as JSON.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/models/task.h"
#include "db/query.h"
#include "db/transaction.h"
#include "utils/json/record.h"

namespace {

using namespace zq;
using utils::Uuid;

constexpr int kTasks = 10'000;

template <class T>
T check(std::expected<T, db::DbError> result) {
  if (!result) throw std::runtime_error(result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A migrated database with one project of kTasks tasks, built once.
struct Board {
  std::filesystem::path dir;
  std::optional<db::Pool> pool;
  Uuid project = Uuid::new_v4();

  Board() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zq-board-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    pool.emplace(check(db::Pool::open(db::DBService::base_connect_options(dir))));
    check(db::run_migrations(*pool));
    auto tx = check(db::Transaction::begin(*pool));
    check(db::execute(tx, "INSERT INTO projects (id, name) VALUES (?, 'bench')", project));
    for (int i = 0; i < kTasks; ++i) {
      const Uuid task = Uuid::new_v4(), workspace = Uuid::new_v4(), session = Uuid::new_v4();
      check(db::execute(tx,
                        "INSERT INTO tasks (id, project_id, title, description, status) VALUES (?, ?, ?, ?, ?)", task,
                        project, "Add dark mode to the settings page " + std::to_string(i),
                        "The settings page should follow the system theme and offer a manual \"dark\" switch.",
                        i % 7 == 0 ? "inprogress" : "todo"));
      check(db::execute(tx, "INSERT INTO workspaces (id, task_id) VALUES (?, ?)", workspace, task));
      check(db::execute(tx, "INSERT INTO sessions (id, workspace_id, executor) VALUES (?, ?, 'CLAUDE_CODE')", session,
                        workspace));
      check(db::execute(tx, "INSERT INTO execution_processes (id, session_id, run_reason, status)"
                            " VALUES (?, ?, 'setupscript', 'completed')",
                        Uuid::new_v4(), session));
      check(db::execute(tx, "INSERT INTO execution_processes (id, session_id, run_reason, status) VALUES (?, ?, 'codingagent', ?)",
                        Uuid::new_v4(), session, i % 7 == 0 ? "running" : i % 5 == 0 ? "failed" : "completed"));
    }
    check(tx.commit());
  }
  ~Board() {
    pool.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Board& board() {
  static Board b;
  return b;
}

void BM_BoardQuery(benchmark::State& state) {
  Board& b = board();
  for (auto _ : state) {
    auto rows = check(db::models::Task::find_by_project_id_with_attempt_status(*b.pool, b.project));
    if (rows.size() != kTasks) throw std::runtime_error("wrong row count");
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_BoardQuery)->Unit(benchmark::kMillisecond);

void BM_BoardJson(benchmark::State& state) {
  Board& b = board();
  const auto rows = check(db::models::Task::find_by_project_id_with_attempt_status(*b.pool, b.project));
  std::string out;
  for (auto _ : state) {
    out.clear();
    utils::json::append_json(out, rows);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_BoardJson)->Unit(benchmark::kMillisecond);

}  // namespace
