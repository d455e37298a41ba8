// Reading back a finished agent run: the last page of its conversation, against
// parsing the same stored output rows alone. The rows are stored with no kept
// replay, as a run stored before replays were kept: its first read rebuilds
// the conversation (fetch, parse, the agent's normalizer over a temporary
// store, paging) and keeps the replay, and every later read pages what was
// kept, as every read of a newer run does (it keeps its replay once its rows
// are written). The ratios, in the
// same process: x_parse_first, that first read over the fastest of three
// parses, and x_parse, the fastest later read over the same. The figure is a
// recorded Claude Code run of 50,000 rows; the Droid replays (messages, tool
// calls and their results, and standard-error warnings) are small, to show
// how they grow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "db/db_service.h"
#include "db/migrator.h"
#include "db/models/execution_process_logs.h"
#include "db/query.h"
#include "db/transaction.h"
#include "tests/support/container_host/unused_container_host.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"

#include "claude_recorded_run.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;

constexpr int kClaudeRows = 50'000;

// What one stored row holds for each kind of replay.
enum class Output { ClaudeCode, Droid };

// Row `i` of a Droid run: a command, its result, or a message, and now and then a warning.
utils::LogMsg droid_row(int i) {
  const std::string n = std::to_string(i);
  if (i % 10 == 9) return utils::LogMsg::stderr_text("warning " + n + "\n");
  std::string line;
  switch (i % 3) {
    case 0:
      line = R"({"type":"tool_call","id":"call-)" + n + R"(","messageId":"m","toolId":"t","toolName":"Execute",)" +
             R"("parameters":{"command":"cargo test --lib )" + n + R"("},"timestamp":1,"session_id":"s"})";
      break;
    case 1:
      line = R"({"type":"tool_result","id":"r","messageId":"m","toolId":"t","isError":false,"timestamp":2,)"
             R"("session_id":"s","value":"ok\n[Process exited with code 0]"})";
      break;
    default:
      line = R"({"type":"message","role":"assistant","id":"m","text":"line )" + n + R"( of the agent's output",)" +
             R"("timestamp":3,"session_id":"s"})";
  }
  return utils::LogMsg::stdout_text(line + "\n");
}

struct ReplayDb {
  ReplayDb(Output output, int rows) {
    std::string templ = (fs::temp_directory_path() / "zq-replay-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    service.emplace(*db::DBService::connect({.data_dir = dir, .app_version = "bench"}));
    const auto& pool = service->pool();
    (void)db::run_migrations(pool);
    const auto project = utils::Uuid::new_v4(), task = utils::Uuid::new_v4(), ws = utils::Uuid::new_v4(),
               session = utils::Uuid::new_v4();
    (void)db::execute(pool, "INSERT INTO projects (id, name) VALUES (?, 'p')", project);
    (void)db::execute(pool, "INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 't')", task, project);
    (void)db::execute(pool, "INSERT INTO workspaces (id, task_id, container_ref) VALUES (?, ?, ?)", ws, task,
                      dir.string());
    (void)db::execute(pool, "INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", session, ws);
    const executors::ExecutorAction action(executors::CodingAgentInitialRequest{
        "go",
        executors::ExecutorProfileId::for_agent(output == Output::ClaudeCode ? executors::BaseCodingAgent::CLAUDE_CODE
                                                                             : executors::BaseCodingAgent::DROID),
        std::nullopt});
    (void)db::execute(pool,
                      "INSERT INTO execution_processes (id, session_id, run_reason, status, executor_action)"
                      " VALUES (?, ?, 'codingagent', 'completed', ?)",
                      process, session, utils::json::to_json(action));
    auto tx = db::Transaction::begin(pool);
    const auto& recorded = bench::recorded_run();
    for (int i = 0; i < rows; ++i) {
      const auto msg = output == Output::ClaudeCode
                           ? utils::LogMsg::stdout_text(recorded[static_cast<std::size_t>(i)] + "\n")
                           : droid_row(i);
      (void)db::models::ExecutionProcessLogs::append_log_line(*tx, process, msg.to_json() + "\n");
    }
    (void)tx->commit();
  }
  ~ReplayDb() {
    service.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path dir;
  std::optional<db::DBService> service;
  utils::Uuid process = utils::Uuid::new_v4();
};

void normalized_tail(benchmark::State& state, Output output) {
  const auto rows = static_cast<int>(state.range(0));
  ReplayDb database(output, rows);
  test::UnusedContainerHost container(*database.service);
  // The fastest of three parses of the same rows alone, the first read, and
  // the fastest later read, for their ratios.
  const auto stored = *db::models::ExecutionProcessLogs::find_by_execution_id(database.service->pool(), database.process);
  std::chrono::duration<double> parse_time = std::chrono::hours(1), replay_time = std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    const auto parse_started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(db::models::ExecutionProcessLogs::parse_logs(stored));
    parse_time = std::min<std::chrono::duration<double>>(parse_time, std::chrono::steady_clock::now() - parse_started);
  }
  const auto first_started = std::chrono::steady_clock::now();
  auto first = utils::block_on(container.get_normalized_entries(database.process, std::nullopt, 100, true));
  const std::chrono::duration<double> first_time = std::chrono::steady_clock::now() - first_started;
  std::size_t total = first ? first->total : 0;
  // The replay is kept in the background: the later reads start once it is.
  utils::wait_blocking_idle(std::chrono::seconds(60));
  const std::string first_json = first ? utils::json::to_json(*first) : std::string();
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto page = utils::block_on(container.get_normalized_entries(database.process, std::nullopt, 100, true));
    replay_time = std::min<std::chrono::duration<double>>(replay_time, std::chrono::steady_clock::now() - started);
    if (!page || !first || utils::json::to_json(*page) != first_json)
      state.SkipWithError("the kept replay pages otherwise than the first read");
  }
  state.counters["entries"] = static_cast<double>(total);
  state.counters["x_parse_first"] = first_time / parse_time;
  state.counters["x_parse"] = replay_time / parse_time;
  state.SetItemsProcessed(state.iterations() * rows);
}

void parse_alone(benchmark::State& state, Output output) {
  const auto rows = static_cast<int>(state.range(0));
  ReplayDb database(output, rows);
  const auto stored = *db::models::ExecutionProcessLogs::find_by_execution_id(database.service->pool(), database.process);
  for (auto _ : state) {
    auto messages = db::models::ExecutionProcessLogs::parse_logs(stored);
    benchmark::DoNotOptimize(messages);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_ClaudeRunNormalizedTail(benchmark::State& state) { normalized_tail(state, Output::ClaudeCode); }
void BM_ClaudeRunParseAlone(benchmark::State& state) { parse_alone(state, Output::ClaudeCode); }
void BM_DroidRunNormalizedTail(benchmark::State& state) { normalized_tail(state, Output::Droid); }
void BM_DroidRunParseAlone(benchmark::State& state) { parse_alone(state, Output::Droid); }
BENCHMARK(BM_ClaudeRunNormalizedTail)->Arg(kClaudeRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ClaudeRunParseAlone)->Arg(kClaudeRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DroidRunNormalizedTail)->Arg(2'000)->Arg(8'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DroidRunParseAlone)->Arg(2'000)->Arg(8'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
