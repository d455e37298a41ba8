#include "services/usage/weekly_report/weekly_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <unordered_map>

#include "services/usage/token_usage/provider.h"
#include "utils/values/time.h"

namespace zq::services::weekly_report {

using db::models::TokenUsageRecord;

namespace {

std::expected<std::vector<TokenUsageRecord>, ReportError> weekly_records(db::Executor ex, const std::string& from,
                                                                         const std::string& to) {
  db::models::TokenUsageQuery q;
  q.from_date = from;
  q.to_date = to;
  q.limit = 50000;
  auto records = TokenUsageRecord::find_by_query(ex, q);
  if (!records) return std::unexpected(ReportError(ReportError::Kind::database, records.error().message()));
  return std::move(*records);
}

}  // namespace

std::string shift_date(std::string_view text, int days) {
  // Exactly four-or-more digit year, two-digit month and day, nothing else.
  int y = 0;
  unsigned m = 0, d = 0;
  int used = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%d-%2u-%2u%n", &y, &m, &d, &used) != 3 || used != static_cast<int>(s.size()) ||
      s.empty() || s[0] < '0' || s[0] > '9')
    return s;
  const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (!date.ok()) return s;
  const std::chrono::year_month_day moved{std::chrono::sys_days(date) + std::chrono::days(days)};
  if (!moved.ok() || static_cast<int>(moved.year()) < 0 || static_cast<int>(moved.year()) > 9999) return s;
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(moved.year()), static_cast<unsigned>(moved.month()),
                     static_cast<unsigned>(moved.day()));
}

std::vector<DailyUsageTrend> WeeklyReportGenerator::compute_daily_trend(const std::vector<TokenUsageRecord>& records) {
  std::map<std::string, DailyUsageTrend> days;
  for (const auto& r : records) {
    const std::string key = r.created_at.substr(0, 10);
    auto& day = days[key];
    day.date = key;
    day.total_tokens += r.total_tokens;
    day.total_cost_usd += r.estimated_cost_usd.value_or(0.0);
    day.record_count += 1;
  }
  std::vector<DailyUsageTrend> out;
  for (auto& [key, day] : days) out.push_back(std::move(day));
  return out;
}

std::vector<ProviderCostBreakdown> WeeklyReportGenerator::compute_provider_breakdown(
    const std::vector<TokenUsageRecord>& records, double total_cost) {
  std::unordered_map<std::string, ProviderCostBreakdown> providers;
  std::vector<std::string> seen;
  for (const auto& r : records) {
    const std::string provider(token_usage::executor_to_provider(r.executor_type));
    auto [it, added] = providers.try_emplace(provider);
    if (added) seen.push_back(provider);
    it->second.provider_id = provider;
    it->second.total_tokens += r.total_tokens;
    it->second.total_cost_usd += r.estimated_cost_usd.value_or(0.0);
    it->second.record_count += 1;
  }
  std::vector<ProviderCostBreakdown> out;
  for (const auto& provider : seen) {
    auto p = providers[provider];
    p.percentage_of_total = total_cost > 0.0 ? p.total_cost_usd / total_cost * 100.0 : 0.0;
    out.push_back(std::move(p));
  }
  std::ranges::stable_sort(out, std::greater<>{}, &ProviderCostBreakdown::total_cost_usd);
  return out;
}

std::vector<Recommendation> WeeklyReportGenerator::generate_recommendations(
    const pattern_detector::PatternAnalysisResult& analysis, const std::vector<ProviderCostBreakdown>& providers,
    double cost_trend) {
  std::vector<Recommendation> out;
  for (const auto& w : analysis.waste_patterns) {
    std::string name = w.pattern_type;
    std::ranges::replace(name, '_', ' ');
    out.push_back({w.estimated_waste_usd > 1.0   ? "high"
                   : w.estimated_waste_usd > 0.1 ? "medium"
                                                 : "low",
                   "waste_reduction", "Reduce " + name + " waste", w.recommendation, w.estimated_waste_usd});
  }
  if (!providers.empty() && providers.front().percentage_of_total > 70 && providers.front().total_cost_usd > 2)
    out.push_back({"medium", "model_optimization",
                   fmt::format("Diversify away from {} ({:.0f}% of cost)", providers.front().provider_id,
                               providers.front().percentage_of_total),
                   "Consider routing trivial tasks to cheaper models or providers",
                   providers.front().total_cost_usd * 0.2});
  if (cost_trend > 20)
    out.push_back({"high", "cost_control", fmt::format("Cost increased {:.0f}% vs last week", cost_trend),
                   "Review budget limits and consider enabling stricter token budgets", 0.0});
  if (analysis.thinking_efficiency < 0.3)
    out.push_back({"medium", "efficiency", "Low thinking efficiency",
                   fmt::format("Thinking:output ratio is {:.2f}. Consider reducing thinking token budgets",
                               analysis.thinking_efficiency),
                   0.0});
  if (!analysis.proposed_adjustments.empty())
    out.push_back({"medium", "auto_tuning",
                   fmt::format("{} budget adjustments recommended", analysis.proposed_adjustments.size()),
                   "Self-evolution engine detected opportunities to optimize token budgets. Review proposed "
                   "adjustments in the strategy snapshots.",
                   0.0});
  return out;
}

std::expected<WeeklyReport, ReportError> generate_weekly_report(db::Executor ex,
                                                                const pattern_detector::AnalysisQuery& bounds) {
  auto current = weekly_records(ex, bounds.from_date, bounds.to_date);
  if (!current) return std::unexpected(current.error());
  auto previous = weekly_records(ex, shift_date(bounds.from_date, -7), shift_date(bounds.to_date, -7));
  if (!previous) return std::unexpected(previous.error());

  WeeklyReport report;
  report.period_start = bounds.from_date;
  report.period_end = bounds.to_date;
  report.total_interactions = current->size();
  for (const auto& r : *current) {
    report.total_tokens_used += r.total_tokens;
    report.total_cost_usd += r.estimated_cost_usd.value_or(0.0);
  }
  if (!current->empty()) report.avg_cost_per_interaction = report.total_cost_usd / static_cast<double>(current->size());
  double previous_cost = 0.0;
  std::int64_t previous_tokens = 0;
  for (const auto& r : *previous) {
    previous_cost += r.estimated_cost_usd.value_or(0.0);
    previous_tokens += r.total_tokens;
  }
  if (previous_cost > 0.0)
    report.cost_trend_vs_last_week = (report.total_cost_usd - previous_cost) / previous_cost * 100;
  if (previous_tokens >= 1)
    report.token_trend_vs_last_week =
        static_cast<double>(report.total_tokens_used - previous_tokens) / static_cast<double>(previous_tokens) * 100;
  report.provider_breakdown = WeeklyReportGenerator::compute_provider_breakdown(*current, report.total_cost_usd);
  report.daily_trend = WeeklyReportGenerator::compute_daily_trend(*current);

  auto analysis = pattern_detector::analyze_usage(ex, bounds);
  if (!analysis) return std::unexpected(ReportError(ReportError::Kind::analysis, analysis.error()));
  report.pattern_analysis = std::move(*analysis);
  auto snapshots = db::models::StrategySnapshot::find_recent(ex, 10);
  if (!snapshots) return std::unexpected(ReportError(ReportError::Kind::database, snapshots.error().message()));
  report.strategy_changes = std::move(*snapshots);
  report.recommendations = WeeklyReportGenerator::generate_recommendations(
      report.pattern_analysis, report.provider_breakdown, report.cost_trend_vs_last_week);
  for (const auto& r : report.recommendations) report.estimated_total_savings_usd += r.estimated_savings_usd;
  report.generated_at = utils::format_rfc3339_offset(utils::now_utc());
  return report;
}

}  // namespace zq::services::weekly_report
