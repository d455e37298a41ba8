// Storing a burst of agent output: the log persistence task fed 100,000
// stdout lines as fast as the store takes them, against a bare loop of
// batched inserts of the same rows. The ratio of the two is the task's
// overhead (store, reader, serialisation, hand-offs to the blocking pool).
#include <benchmark/benchmark.h>

#include <boost/asio/this_coro.hpp>

#include "bench/process_db.h"
#include "db/models/execution_process_logs.h"
#include "db/query.h"
#include "db/transaction.h"
#include "services/attempts/container/log_persistence.h"
#include "tests/support/container_host/ignored_entry_steps.h"
#include "utils/async/runtime.h"
#include "utils/async/task_handle.h"

namespace {

using namespace zq;

constexpr int kLines = 100'000;

using bench::ProcessDb;

std::string line_text(int i) { return "line " + std::to_string(i) + " of a fast agent's output"; }

void BM_LogPersistenceTask(benchmark::State& state) {
  ProcessDb database;
  for (auto _ : state) {
    state.PauseTiming();
    database.clear();
    state.ResumeTiming();
    auto store = utils::MsgStore::create();
    utils::block_on([&]() -> utils::awaitable<void> {
      auto ex = co_await boost::asio::this_coro::executor;
      auto handle = utils::TaskHandle::spawn(
          ex,
          services::container::persist_raw_logs(store, database.process, std::nullopt, *database.pool,
                                                std::make_shared<test::IgnoredEntrySteps>()),
          "persist");
      for (int i = 0; i < kLines; ++i) store->push(utils::LogMsg::stdout_text(line_text(i)));
      store->push(utils::LogMsg::finished());
      co_await handle.wait();
    }());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LogPersistenceTask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BareBatchedInserts(benchmark::State& state) {
  ProcessDb database;
  for (auto _ : state) {
    state.PauseTiming();
    database.clear();
    state.ResumeTiming();
    for (int start = 0; start < kLines; start += static_cast<int>(services::container::kLogBatchRows)) {
      auto tx = db::Transaction::begin(*database.pool);
      const int end = std::min(kLines, start + static_cast<int>(services::container::kLogBatchRows));
      for (int i = start; i < end; ++i)
        (void)db::models::ExecutionProcessLogs::append_log_line(
            *tx, database.process, utils::LogMsg::stdout_text(line_text(i)).to_json() + "\n");
      (void)tx->commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BareBatchedInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
