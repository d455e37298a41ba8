// Usage pattern analysis over the token-usage records of a period: tokens and
// dollars per complexity band with their spread, the wasteful patterns found,
// output per thinking token, and proposals to move the limits of the
// complexity-scoped budget policies. Nothing is stored. The detector's
// operations are pure; the analysis step reads the database. Thread-safe.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/executor.h"
#include "db/models/token_budget.h"
#include "db/models/token_usage.h"

namespace zq::services::pattern_detector {

struct ComplexityStats {
  std::string level{};
  std::uint64_t sample_count = 0;
  double avg_total_tokens = 0.0;
  double stddev_total_tokens = 0.0;  // population
  double avg_thinking_tokens = 0.0;
  double avg_cost_usd = 0.0;  // records without a cost count in the divisor
  double p50_total_tokens = 0.0;
  double p90_total_tokens = 0.0;

  bool operator==(const ComplexityStats&) const = default;
};
BOOST_DESCRIBE_STRUCT(ComplexityStats, (),
                      (level, sample_count, avg_total_tokens, stddev_total_tokens, avg_thinking_tokens, avg_cost_usd,
                       p50_total_tokens, p90_total_tokens))

struct WastePattern {
  std::string pattern_type{};
  std::string description{};
  std::uint64_t affected_records = 0;
  double estimated_waste_usd = 0.0;
  std::string recommendation{};

  bool operator==(const WastePattern&) const = default;
};
BOOST_DESCRIBE_STRUCT(WastePattern, (),
                      (pattern_type, description, affected_records, estimated_waste_usd, recommendation))

struct ThresholdAdjustment {
  std::string scope{};
  std::string field{};  // "max_total_tokens" or "max_thinking_tokens"
  double old_value = 0.0;
  double new_value = 0.0;
  std::string rationale{};

  bool operator==(const ThresholdAdjustment&) const = default;
};
BOOST_DESCRIBE_STRUCT(ThresholdAdjustment, (), (scope, field, old_value, new_value, rationale))

struct PatternAnalysisResult {
  std::string period_start{};
  std::string period_end{};
  std::uint64_t total_records = 0;
  double total_cost_usd = 0.0;
  std::vector<ComplexityStats> complexity_stats{};
  std::vector<WastePattern> waste_patterns{};
  std::vector<ThresholdAdjustment> proposed_adjustments{};
  double thinking_efficiency = 1.0;
};
BOOST_DESCRIBE_STRUCT(PatternAnalysisResult, (),
                      (period_start, period_end, total_records, total_cost_usd, complexity_stats, waste_patterns,
                       proposed_adjustments, thinking_efficiency))

// The query of both analysis routes; both keys are required.
struct AnalysisQuery {
  std::string from_date{};
  std::string to_date{};
};
BOOST_DESCRIBE_STRUCT(AnalysisQuery, (), (from_date, to_date))

using db::models::TokenBudgetPolicy;
using db::models::TokenUsageRecord;

struct PatternDetector {
  // Bands by total_tokens alone: trivial < 10000 ≤ standard < 50000 ≤
  // complex < 150000 ≤ research; a band without records has no entry.
  static std::vector<ComplexityStats> compute_complexity_stats(const std::vector<TokenUsageRecord>& records);
  // high_input_low_output, excessive_thinking, low_cache_utilization, each when found.
  static std::vector<WastePattern> detect_waste_patterns(const std::vector<TokenUsageRecord>& records);
  // Output tokens per thinking token, at most 5; 1 without thinking.
  static double compute_thinking_efficiency(const std::vector<TokenUsageRecord>& records);
  // Against the first policy of each band's "complexity:" scope in `policies`' order.
  static std::vector<ThresholdAdjustment> propose_adjustments(const std::vector<ComplexityStats>& stats,
                                                              const std::vector<TokenBudgetPolicy>& policies);
};

// The analysis of the newest 50,000 records between the bounds (inclusive,
// compared as text) against every budget policy; or "Database error: …".
std::expected<PatternAnalysisResult, std::string> analyze_usage(db::Executor ex, const AnalysisQuery& bounds);

}  // namespace zq::services::pattern_detector
