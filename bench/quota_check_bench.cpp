// What the quota check costs an automatic attempt start: the check of a
// metered provider with a rolling window over 200,000 usage records spread
// across 60 days (a fifth of them the provider's), against its configuration
// lookup and four aggregate statements run bare on the pool. The ratio is the record layer's and the
// check's share.
#include <benchmark/benchmark.h>

#include "bench/process_db.h"
#include "db/models/provider_quota.h"
#include "services/usage/quota_manager/quota_manager.h"

namespace {

using namespace zq;

constexpr int kRecords = 200'000;

struct QuotaBenchDb {
  QuotaBenchDb() {
    (void)db::execute(*db.pool,
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                      "INSERT INTO token_usage_records (executor_type, total_tokens, estimated_cost_usd, created_at) "
                      "SELECT CASE i % 5 WHEN 0 THEN 'CODEX' WHEN 1 THEN 'CLAUDE_CODE' WHEN 2 THEN 'GEMINI' "
                      "WHEN 3 THEN 'AMP' ELSE 'CURSOR_AGENT' END, 1000 + i % 97, 0.01, "
                      "strftime('%Y-%m-%d %H:%M:%f', 'now', '-' || (i % 86400) || ' minutes') FROM n",
                      kRecords - 1);
    db::models::CreateProviderQuotaConfig c{.provider_id = "openai", .plan_tier = "pay_as_you_go"};
    c.daily_token_limit = 10'000'000;
    c.monthly_token_limit = 100'000'000;
    c.monthly_cost_limit_usd = 500.0;
    c.rolling_window_hours = 5;
    c.rolling_window_limit = 2'000'000;
    c.billing_type = "pay_as_you_go";
    (void)db::models::ProviderQuotaConfig::create(*db.pool, c);
  }
  bench::ProcessDb db;
};

void BM_QuotaCheckMetered(benchmark::State& state) {
  QuotaBenchDb fixture;
  for (auto _ : state) {
    auto u = services::quota_manager::QuotaManager::utilization(*fixture.db.pool, "openai");
    if (!u) state.SkipWithError("check failed");
    benchmark::DoNotOptimize(u);
  }
}

void BM_QuotaCheckBareStatements(benchmark::State& state) {
  QuotaBenchDb fixture;
  auto& pool = *fixture.db.pool;
  for (auto _ : state) {
    auto config = db::fetch_one<std::int64_t>(
        pool, "SELECT rolling_window_hours FROM provider_quota_configs WHERE provider_id = 'openai'");
    auto daily = db::fetch_one<std::int64_t>(pool,
                                             "SELECT COALESCE(SUM(total_tokens), 0) FROM token_usage_records "
                                             "WHERE executor_type IN ('CODEX') AND created_at >= date('now')");
    auto monthly = db::fetch_one<std::int64_t>(
        pool,
        "SELECT COALESCE(SUM(total_tokens), 0) FROM token_usage_records "
        "WHERE executor_type IN ('CODEX') AND created_at >= date('now', 'start of month')");
    auto cost = db::fetch_one<double>(
        pool,
        "SELECT COALESCE(SUM(estimated_cost_usd), 0.0) FROM token_usage_records "
        "WHERE executor_type IN ('CODEX') AND created_at >= date('now', 'start of month')");
    auto rolling = db::fetch_one<std::int64_t>(
        pool,
        "SELECT COALESCE(SUM(total_tokens), 0) FROM token_usage_records "
        "WHERE executor_type IN ('CODEX') AND created_at >= datetime('now', '-5 hours')");
    if (!config || !daily || !monthly || !cost || !rolling) state.SkipWithError("statement failed");
  }
}

BENCHMARK(BM_QuotaCheckMetered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotaCheckBareStatements)->Unit(benchmark::kMillisecond);

}  // namespace
