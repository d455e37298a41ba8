// What storing one agent usage report costs log persistence: the price
// estimate and then the insert of its record, 10,000 reports with a model
// name (one lookup by provider and model) and without (the whole price list
// read for the provider's first row), against a bare insert of the same rows.
// The ratios are the pricing's and the record layer's share.
#include <benchmark/benchmark.h>

#include "bench/process_db.h"
#include "services/usage/token_usage/stored_token_usage.h"

namespace {

using namespace zq;

constexpr int kReports = 10'000;

services::token_usage::CreateTokenUsageRecord token_usage_bench_record() {
  services::token_usage::CreateTokenUsageRecord r;
  r.execution_process_id = "0b5e0000-1111-4222-8333-444455556666";
  r.session_id = "1b5e0000-1111-4222-8333-444455556666";
  r.task_id = "2b5e0000-1111-4222-8333-444455556666";
  r.project_id = "3b5e0000-1111-4222-8333-444455556666";
  r.executor_type = "CLAUDE_CODE";
  r.executor_profile = "CLAUDE_CODE";
  r.input_tokens = 1000;
  r.output_tokens = 500;
  r.total_tokens = 1500;
  r.context_window = 200000;
  r.scenario = "coding";
  r.action_type = "initial";
  return r;
}

void token_usage_bench_stored(benchmark::State& state, std::optional<std::string> model) {
  bench::ProcessDb db;
  services::token_usage::StoredTokenUsage usage;
  auto record = token_usage_bench_record();
  record.model_name = model;
  for (auto _ : state) {
    for (int i = 0; i < kReports; ++i) {
      record.estimated_cost_usd = usage.estimate_cost_usd(*db.pool, record.executor_type, record.model_name, 1000, 500);
      if (!usage.create_record(*db.pool, record)) state.SkipWithError("insert failed");
    }
    state.PauseTiming();
    (void)db::execute(*db.pool, "DELETE FROM token_usage_records");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kReports);
}

void BM_TokenReportWithModel(benchmark::State& state) { token_usage_bench_stored(state, "claude-sonnet-4.5"); }
void BM_TokenReportWithoutModel(benchmark::State& state) { token_usage_bench_stored(state, std::nullopt); }

void BM_TokenReportBareInsert(benchmark::State& state) {
  bench::ProcessDb db;
  auto r = token_usage_bench_record();
  r.model_name = "claude-sonnet-4.5";
  r.estimated_cost_usd = 0.0105;
  for (auto _ : state) {
    for (int i = 0; i < kReports; ++i) {
      auto done = db::execute(
          *db.pool,
          "INSERT INTO token_usage_records (execution_process_id, session_id, task_id, project_id, executor_type, "
          "executor_profile, model_name, input_tokens, output_tokens, total_tokens, context_window, "
          "estimated_cost_usd, scenario, action_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          r.execution_process_id, r.session_id, r.task_id, r.project_id, r.executor_type, r.executor_profile,
          r.model_name, r.input_tokens, r.output_tokens, r.total_tokens, r.context_window, r.estimated_cost_usd,
          r.scenario, r.action_type);
      if (!done) state.SkipWithError("insert failed");
    }
    state.PauseTiming();
    (void)db::execute(*db.pool, "DELETE FROM token_usage_records");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kReports);
}

BENCHMARK(BM_TokenReportWithModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenReportWithoutModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenReportBareInsert)->Unit(benchmark::kMillisecond);

}  // namespace
