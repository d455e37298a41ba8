// The board query over one project of 10,000 tasks, each with an attempt (a
// workspace, a session, a set-up script and a coding agent), side by side with
// the plain statement of three correlated subqueries per task on the same
// connection; one task's row likewise; what keeping each task's attempt state
// adds to a process's status write; and writing the rows as JSON.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/models/execution_process.h"
#include "db/models/task.h"
#include "db/query.h"
#include "db/transaction.h"
#include "tests/support/board_reference_sql.h"
#include "utils/json/record.h"
#include "utils/values/time.h"

namespace {

using namespace zq;
using db::models::Task;
using db::models::TaskWithAttemptStatus;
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
  Uuid one_task;
  Uuid one_agent;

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
      // The agent starts a second after its set-up script, as in a real attempt.
      check(db::execute(tx, "INSERT INTO execution_processes (id, session_id, run_reason, status, created_at)"
                            " VALUES (?, ?, 'setupscript', 'completed', strftime('%Y-%m-%d %H:%M:%f', 'now', '-1 second'))",
                        Uuid::new_v4(), session));
      const Uuid agent = Uuid::new_v4();
      check(db::execute(tx, "INSERT INTO execution_processes (id, session_id, run_reason, status) VALUES (?, ?, 'codingagent', ?)",
                        agent, session, i % 7 == 0 ? "running" : i % 5 == 0 ? "failed" : "completed"));
      if (i == kTasks / 2) one_task = task, one_agent = agent;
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

std::vector<TaskWithAttemptStatus> reference_board(Board& b) {
  return check(db::fetch_all<TaskWithAttemptStatus>(
      *b.pool, std::string(test::kReferenceBoardSelect) + " WHERE t.project_id = ? ORDER BY t.created_at DESC",
      b.project));
}

// The task's row as the plain form found it: the task, then its project's
// whole board.
std::optional<TaskWithAttemptStatus> reference_task_status(Board& b, const Uuid& id) {
  auto task = check(Task::find_by_id(*b.pool, id));
  if (!task) return std::nullopt;
  auto rows = check(db::fetch_all<TaskWithAttemptStatus>(
      *b.pool, std::string(test::kReferenceBoardSelect) + " WHERE t.project_id = ? ORDER BY t.created_at DESC",
      task->project_id));
  for (auto& row : rows)
    if (row.id == id) return std::move(row);
  return std::nullopt;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double time_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Both statements in turn, each iteration; the counters are the medians and
// their ratio. The rows must match exactly before anything is timed.
template <class New, class Reference>
void side_by_side(benchmark::State& state, New&& fresh, Reference&& reference) {
  if (utils::json::to_json(fresh()) != utils::json::to_json(reference()))
    throw std::runtime_error("the statements disagree");
  std::vector<double> fresh_ms, reference_ms;
  for (auto _ : state) {
    reference_ms.push_back(time_ms([&] { benchmark::DoNotOptimize(reference()); }));
    fresh_ms.push_back(time_ms([&] { benchmark::DoNotOptimize(fresh()); }));
  }
  state.counters["new_ms"] = median_ms(fresh_ms);
  state.counters["plain_ms"] = median_ms(reference_ms);
  state.counters["speedup"] = median_ms(reference_ms) / median_ms(fresh_ms);
}

void BM_BoardQueryVsPlain(benchmark::State& state) {
  Board& b = board();
  side_by_side(
      state,
      [&] {
        auto rows = check(Task::find_by_project_id_with_attempt_status(*b.pool, b.project));
        if (rows.size() != kTasks) throw std::runtime_error("wrong row count");
        return rows;
      },
      [&] { return reference_board(b); });
}
BENCHMARK(BM_BoardQueryVsPlain)->Unit(benchmark::kMillisecond)->Iterations(21);

void BM_TaskStatusVsPlain(benchmark::State& state) {
  Board& b = board();
  side_by_side(
      state, [&] { return check(Task::find_by_id_with_attempt_status(*b.pool, b.one_task)); },
      [&] { return reference_task_status(b, b.one_task); });
}
BENCHMARK(BM_TaskStatusVsPlain)->Unit(benchmark::kMillisecond)->Iterations(21);

void BM_TaskStatus(benchmark::State& state) {
  Board& b = board();
  for (auto _ : state) benchmark::DoNotOptimize(check(Task::find_by_id_with_attempt_status(*b.pool, b.one_task)));
}
BENCHMARK(BM_TaskStatus)->Unit(benchmark::kMicrosecond);

// A process's end written as the runner writes it, against the same row's
// write of the columns the attempt state does not depend on (nothing to
// recompute): the counters are the medians in microseconds and their ratio.
void BM_ProcessEndWriteVsUntracked(benchmark::State& state) {
  Board& b = board();
  std::vector<double> tracked_us, untracked_us;
  bool failed = false;
  for (auto _ : state) {
    failed = !failed;
    const auto status = failed ? db::models::ExecutionProcessStatus::failed : db::models::ExecutionProcessStatus::completed;
    tracked_us.push_back(1000 * time_ms([&] {
      check(db::models::ExecutionProcess::update_completion(*b.pool, b.one_agent, status, 1, std::nullopt));
    }));
    untracked_us.push_back(1000 * time_ms([&] {
      check(db::execute_void(*b.pool, "UPDATE execution_processes SET exit_code = ?, completed_at = ?, error_type = ?"
                                      " WHERE id = ?",
                             failed ? 1 : 0, utils::now_utc(), std::optional<std::string>(), b.one_agent));
    }));
  }
  state.counters["status_us"] = median_ms(tracked_us);
  state.counters["untracked_us"] = median_ms(untracked_us);
  state.counters["ratio"] = median_ms(tracked_us) / median_ms(untracked_us);
}
BENCHMARK(BM_ProcessEndWriteVsUntracked)->Unit(benchmark::kMicrosecond)->Iterations(201);

void BM_BoardJson(benchmark::State& state) {
  Board& b = board();
  const auto rows = check(Task::find_by_project_id_with_attempt_status(*b.pool, b.project));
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
