// What the weekly report costs: the report of a period of 50,000 usage
// records with 50,000 more in the week before (both periods loaded, the
// analysis loading the period again, snapshots, grouping), against loading
// the period's records alone with the record query. The ratio is the
// report's share beyond one load.
#include <benchmark/benchmark.h>

#include "bench/process_db.h"
#include "db/models/token_usage.h"
#include "services/usage/weekly_report/weekly_report.h"

namespace {

using namespace zq;

struct WeeklyReportBenchDb {
  WeeklyReportBenchDb() {
    // 100,000 records over 2026-01-01 … 2026-01-14, half in each week.
    (void)db::execute(*db.pool,
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
                      "INSERT INTO token_usage_records (executor_type, input_tokens, output_tokens, thinking_tokens, "
                      "total_tokens, estimated_cost_usd, created_at) "
                      "SELECT CASE i % 3 WHEN 0 THEN 'CODEX' WHEN 1 THEN 'CLAUDE_CODE' ELSE 'GEMINI' END, "
                      "20000 + i % 1000, 50 + i % 200, 6000, 30000 + i % 150000, 0.01 * (i % 7), "
                      "strftime('%Y-%m-%d %H:%M:%f', '2026-01-01', '+' || (i * 12.096) || ' seconds') FROM n");
  }
  bench::ProcessDb db;
};

void BM_WeeklyReport(benchmark::State& state) {
  WeeklyReportBenchDb fixture;
  for (auto _ : state) {
    auto report = services::weekly_report::generate_weekly_report(*fixture.db.pool, {"2026-01-08", "2026-01-15"});
    if (!report || report->total_interactions != 50000) state.SkipWithError("report failed");
    benchmark::DoNotOptimize(report);
  }
}

void BM_WeeklyReportRecordsOnly(benchmark::State& state) {
  WeeklyReportBenchDb fixture;
  db::models::TokenUsageQuery q;
  q.from_date = "2026-01-08";
  q.to_date = "2026-01-15";
  q.limit = 50000;
  for (auto _ : state) {
    auto records = db::models::TokenUsageRecord::find_by_query(*fixture.db.pool, q);
    if (!records || records->size() != 50000) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(records);
  }
}

BENCHMARK(BM_WeeklyReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeeklyReportRecordsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
