// The weekly usage report: totals, trends against the period seven days
// earlier, a daily series, a breakdown by provider, the usage pattern
// analysis, the latest strategy snapshots and prioritised recommendations,
// computed on demand over the records of a period. Nothing is stored. The
// generator's operations are pure; the report reads the database. Thread-safe.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/executor.h"
#include "db/models/token_budget.h"
#include "db/models/token_usage.h"
#include "services/usage/pattern_detector/pattern_detector.h"

namespace zq::services::weekly_report {

struct ProviderCostBreakdown {
  std::string provider_id{};
  std::int64_t total_tokens = 0;
  double total_cost_usd = 0.0;
  std::int64_t record_count = 0;
  double percentage_of_total = 0.0;

  bool operator==(const ProviderCostBreakdown&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProviderCostBreakdown, (),
                      (provider_id, total_tokens, total_cost_usd, record_count, percentage_of_total))

struct DailyUsageTrend {
  std::string date{};
  std::int64_t total_tokens = 0;
  double total_cost_usd = 0.0;
  std::int64_t record_count = 0;

  bool operator==(const DailyUsageTrend&) const = default;
};
BOOST_DESCRIBE_STRUCT(DailyUsageTrend, (), (date, total_tokens, total_cost_usd, record_count))

struct Recommendation {
  std::string priority{};  // "high", "medium" or "low"
  std::string category{};
  std::string title{};
  std::string description{};
  double estimated_savings_usd = 0.0;

  bool operator==(const Recommendation&) const = default;
};
BOOST_DESCRIBE_STRUCT(Recommendation, (), (priority, category, title, description, estimated_savings_usd))

struct WeeklyReport {
  std::string period_start{};
  std::string period_end{};
  std::string generated_at{};
  std::uint64_t total_interactions = 0;
  std::int64_t total_tokens_used = 0;
  double total_cost_usd = 0.0;
  double avg_cost_per_interaction = 0.0;
  double cost_trend_vs_last_week = 0.0;
  double token_trend_vs_last_week = 0.0;
  std::vector<ProviderCostBreakdown> provider_breakdown{};
  std::vector<DailyUsageTrend> daily_trend{};
  pattern_detector::PatternAnalysisResult pattern_analysis{};
  std::vector<db::models::StrategySnapshot> strategy_changes{};
  std::vector<Recommendation> recommendations{};
  double estimated_total_savings_usd = 0.0;
};
BOOST_DESCRIBE_STRUCT(WeeklyReport, (),
                      (period_start, period_end, generated_at, total_interactions, total_tokens_used, total_cost_usd,
                       avg_cost_per_interaction, cost_trend_vs_last_week, token_trend_vs_last_week, provider_breakdown,
                       daily_trend, pattern_analysis, strategy_changes, recommendations, estimated_total_savings_usd))

// Why no report: "Database error: …" or "Analysis error: …".
class ReportError {
 public:
  enum class Kind { database, analysis };
  ReportError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  std::string to_string() const { return (kind_ == Kind::database ? "Database error: " : "Analysis error: ") + text_; }

 private:
  Kind kind_;
  std::string text_;
};

// A "%Y-%m-%d" date moved by `days`; any other text, or a date that would
// leave the calendar's range, as it is.
std::string shift_date(std::string_view text, int days);

struct WeeklyReportGenerator {
  // One entry per UTC day (the first ten characters of created_at), in date order.
  static std::vector<DailyUsageTrend> compute_daily_trend(const std::vector<db::models::TokenUsageRecord>& records);
  // Per provider of the records' agents, costliest first.
  static std::vector<ProviderCostBreakdown> compute_provider_breakdown(
      const std::vector<db::models::TokenUsageRecord>& records, double total_cost);
  static std::vector<Recommendation> generate_recommendations(const pattern_detector::PatternAnalysisResult& analysis,
                                                              const std::vector<ProviderCostBreakdown>& providers,
                                                              double cost_trend);
};

std::expected<WeeklyReport, ReportError> generate_weekly_report(db::Executor ex,
                                                                const pattern_detector::AnalysisQuery& bounds);

}  // namespace zq::services::weekly_report
