/*
 * Turns the token-usage records of a period into statistics, waste findings and proposed budget
 * limits. analyze_usage loads the records once and hands the same vector to three independent
 * computations, then loads the policies and compares them with the band statistics just computed.
 * The detector functions keep no state and work only on their arguments. A failure of either
 * database read discards the whole analysis.
 */
#include "services/usage/pattern_detector/pattern_detector.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace zq::services::pattern_detector {

namespace {

// Holds only the upper bound; the lower one is the previous entry's, so the table must stay in
// ascending order without gaps.
struct PatternBand {
  const char* level;
  std::int64_t below;  // exclusive upper bound of total_tokens
};
constexpr std::array<PatternBand, 4> kPatternBands{
    {{"trivial", 10000}, {"standard", 50000}, {"complex", 150000}, {"research", INT64_MAX}}};

double pattern_percentile(const std::vector<double>& sorted, double p) {
  // Without this, size() - 1 would wrap around for an empty vector.
  if (sorted.empty()) return 0.0;
  const auto i = static_cast<std::size_t>(std::round(p * static_cast<double>(sorted.size() - 1)));
  return sorted[std::min(i, sorted.size() - 1)];
}

double pattern_cost(const TokenUsageRecord& r) { return r.estimated_cost_usd.value_or(0.0); }
double pattern_thinking(const TokenUsageRecord& r) { return static_cast<double>(r.thinking_tokens.value_or(0)); }

}  // namespace

std::vector<ComplexityStats> PatternDetector::compute_complexity_stats(const std::vector<TokenUsageRecord>& records) {
  std::vector<ComplexityStats> out;
  // Starts at the lowest value so that zero totals fall into the first band too.
  std::int64_t from = INT64_MIN;
  for (const auto& band : kPatternBands) {
    std::vector<double> totals;
    double thinking = 0.0, cost = 0.0;
    for (const auto& r : records)
      if (r.total_tokens >= from && r.total_tokens < band.below) {
        totals.push_back(static_cast<double>(r.total_tokens));
        thinking += pattern_thinking(r);
        cost += pattern_cost(r);
      }
    // Has to happen before the skip below, or an empty band's range would be added to the next
    // band.
    from = band.below;
    if (totals.empty()) continue;
    const auto n = static_cast<double>(totals.size());
    double sum = 0.0;
    for (const double t : totals) sum += t;
    const double mean = sum / n;
    double squares = 0.0;
    for (const double t : totals) squares += (t - mean) * (t - mean);
    // Only the percentiles need the order.
    std::stable_sort(totals.begin(), totals.end());
    // Filled by position, so this must follow the field order of ComplexityStats. Dividing the
    // squares by n gives a single record a spread of 0.
    out.push_back({band.level, totals.size(), mean, std::sqrt(squares / n), thinking / n, cost / n,
                   pattern_percentile(totals, 0.5), pattern_percentile(totals, 0.9)});
  }
  return out;
}

std::vector<WastePattern> PatternDetector::detect_waste_patterns(const std::vector<TokenUsageRecord>& records) {
  std::vector<WastePattern> out;
  std::uint64_t high_input = 0;
  double high_input_cost = 0.0;
  std::uint64_t thinking = 0;
  double thinking_waste = 0.0;
  std::int64_t input_sum = 0, cache_sum = 0;
  for (const auto& r : records) {
    // All three limits are strict, and the record's entire cost is counted as waste.
    if (r.input_tokens > 10000 && r.output_tokens < 100 && r.total_tokens > 5000) {
      ++high_input;
      high_input_cost += pattern_cost(r);
    }
    const double t = pattern_thinking(r), o = static_cast<double>(r.output_tokens);
    // Requiring at least one output token keeps the division defined, so a record that thought but
    // wrote nothing is not counted.
    if (t > 5000 && r.output_tokens >= 1 && t / o > 10) {
      ++thinking;
      // Thinking up to five times the output is accepted and the rest is priced at 75 dollars per
      // million. With 6000 thinking and 10 output tokens, 5950 are in excess, about 0.446 dollars.
      thinking_waste += std::max(t - 5 * o, 0.0) / 1000000.0 * 75.0;
    }
    input_sum += r.input_tokens;
    cache_sum += r.cache_read_tokens.value_or(0);
  }
  if (high_input > 0)
    out.push_back({"high_input_low_output",
                   "High input tokens with minimal output \u2014 possible failed or cancelled requests", high_input,
                   high_input_cost, "Consider reducing context size or pre-filtering input for these task types"});
  if (thinking > 0)
    out.push_back({"excessive_thinking",
                   "Thinking tokens exceed 10x output tokens \u2014 thinking budget may be too high", thinking,
                   thinking_waste, "Reduce max_thinking_tokens for the affected complexity levels"});
  // Small periods are not judged, and the bound also keeps the divisor above zero.
  if (input_sum > 100000) {
    const double ratio = static_cast<double>(cache_sum) / static_cast<double>(input_sum);
    // The ratio belongs to the whole set, so all records count as affected. The estimate takes 90%
    // of the uncached tokens at 3 dollars per million: 120000 uncached tokens give 0.324 dollars.
    if (ratio < 0.1)
      out.push_back(
          {"low_cache_utilization",
           fmt::format("Cache hit ratio is only {:.1f}% \u2014 most input tokens are uncached", ratio * 100.0),
           records.size(), static_cast<double>(input_sum - cache_sum) * 0.9 / 1000000.0 * 3.0,
           "Enable prompt caching or restructure prompts to maximize cache hits"});
  }
  return out;
}

double PatternDetector::compute_thinking_efficiency(const std::vector<TokenUsageRecord>& records) {
  if (records.empty()) return 1.0;
  double thinking = 0.0, output = 0.0;
  for (const auto& r : records) {
    thinking += pattern_thinking(r);
    output += static_cast<double>(r.output_tokens);
  }
  // A ratio of sums, so large records weigh more than small ones. 900 output on 100 thinking
  // tokens would be 9 and is capped at 5.
  return thinking <= 0.0 ? 1.0 : std::min(output / thinking, 5.0);
}

std::vector<ThresholdAdjustment> PatternDetector::propose_adjustments(const std::vector<ComplexityStats>& stats,
                                                                      const std::vector<TokenBudgetPolicy>& policies) {
  std::vector<ThresholdAdjustment> out;
  for (const auto& s : stats) {
    const std::string scope = "complexity:" + s.level;
    const auto policy = std::ranges::find(policies, scope, &TokenBudgetPolicy::scope);
    // A band without a policy of its own scope gets no proposal.
    if (policy == policies.end()) continue;
    const double p90 = s.p90_total_tokens;
    const std::uint64_t n = s.sample_count;
    if (policy->max_total_tokens) {
      const auto budget = static_cast<double>(*policy->max_total_tokens);
      // A cut needs at least ten samples and a P90 under half the limit. A P90 of 1000 against
      // 50000 proposes 1500.
      if (p90 > 0 && 2 * p90 < budget && n >= 10) {
        const double lower = std::ceil(p90 * 1.5);
        out.push_back({scope, "max_total_tokens", budget, lower,
                       fmt::format("P90 usage is {:.0f} tokens but budget is {:.0f}. Reducing to {:.0f} (P90 "
                                   "\u00d7 1.5) based on {} samples",
                                   p90, budget, lower, n)});
      }
      // Cannot hold together with the cut above, so a total limit gets at most one proposal per
      // band. A raise needs only five samples: a P90 of 95000 against 100000 proposes 123500.
      if (p90 > 0.9 * budget && n >= 5) {
        const double higher = std::ceil(p90 * 1.3);
        out.push_back({scope, "max_total_tokens", budget, higher,
                       fmt::format("P90 usage ({:.0f}) is near the budget limit ({:.0f}). Increasing to {:.0f} to "
                                   "reduce throttling. Based on {} samples",
                                   p90, budget, higher, n)});
      }
    }
    if (policy->max_thinking_tokens) {
      const auto budget = static_cast<double>(*policy->max_thinking_tokens);
      const double avg = s.avg_thinking_tokens;
      if (avg > 0 && 4 * avg < budget && n >= 10) {
        // The floor of 1000 applies to small averages: 300 × 2.5 = 750 becomes 1000.
        const double lower = std::max(std::ceil(avg * 2.5), 1000.0);
        out.push_back({scope, "max_thinking_tokens", budget, lower,
                       fmt::format("Average thinking usage is {:.0f} but budget is {:.0f}. Reducing to {:.0f} (avg "
                                   "\u00d7 2.5). Based on {} samples",
                                   avg, budget, lower, n)});
      }
    }
  }
  return out;
}

std::expected<PatternAnalysisResult, std::string> analyze_usage(db::Executor ex, const AnalysisQuery& bounds) {
  db::models::TokenUsageQuery q;
  q.from_date = bounds.from_date;
  q.to_date = bounds.to_date;
  q.limit = 50000;
  auto records = TokenUsageRecord::find_by_query(ex, q);
  if (!records) return std::unexpected("Database error: " + records.error().message());
  PatternAnalysisResult result;
  result.period_start = bounds.from_date;
  result.period_end = bounds.to_date;
  // Counts the rows fetched, so it never exceeds the limit above even when the period holds more;
  // the cost sum covers the same rows.
  result.total_records = records->size();
  for (const auto& r : *records) result.total_cost_usd += pattern_cost(r);
  result.complexity_stats = PatternDetector::compute_complexity_stats(*records);
  result.waste_patterns = PatternDetector::detect_waste_patterns(*records);
  result.thinking_efficiency = PatternDetector::compute_thinking_efficiency(*records);
  auto policies = TokenBudgetPolicy::find_all(ex);
  if (!policies) return std::unexpected("Database error: " + policies.error().message());
  // Needs complexity_stats from above, so the statistics have to be computed first.
  result.proposed_adjustments = PatternDetector::propose_adjustments(result.complexity_stats, *policies);
  return result;
}

}  // namespace zq::services::pattern_detector
