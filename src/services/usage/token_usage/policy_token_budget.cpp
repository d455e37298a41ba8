/*
 * Decides whether a task may go on spending, and with what thinking allowance. The check first
 * loads the effective policy, then sums the task's stored usage, then compares cost and tokens
 * with the limits. A denial returns at once; only an allowed task gets a compaction hint and a
 * recommended number of thinking tokens. A database error in either lookup is returned as a
 * BudgetError, not as a denial.
 */
#include "services/usage/token_usage/policy_token_budget.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/models/token_usage.h"

namespace zq::services::token_usage {

namespace {

// Only the task's newest records count.
constexpr std::int64_t kBudgetRecordLimit = 10000;
// Below this much money left, thinking is held to kBudgetLowThinkingTokens.
constexpr double kBudgetLowMoneyUsd = 0.01;
// An upper bound, not a grant: a policy with a smaller thinking limit keeps its own.
constexpr std::int64_t kBudgetLowThinkingTokens = 1000;

}  // namespace

std::expected<BudgetCheckResult, BudgetError> PolicyTokenBudget::check_task_budget(
    const db::Pool& pool, const std::optional<std::string>& task_id,
    const std::optional<std::string>& complexity_level, const std::optional<std::string>& scenario,
    const std::optional<std::string>& provider_id, const std::optional<ContextUsage>& context_usage) const {
  auto budget = db::models::TokenBudgetPolicy::find_effective(pool, complexity_level, scenario, provider_id);
  if (!budget) return std::unexpected(BudgetError{budget.error().message()});

  BudgetCheckResult result;
  result.budget = std::move(*budget);
  // Without a task there is no usage query, and both sums stay at zero.
  if (task_id) {
    db::models::TokenUsageQuery query;
    query.task_id = task_id;
    query.limit = kBudgetRecordLimit;
    auto records = db::models::TokenUsageRecord::find_by_query(pool, query);
    if (!records) return std::unexpected(BudgetError{records.error().message()});
    for (const auto& r : *records) {
      // A record without a cost still adds its tokens, so the token limit covers usage that has no
      // price.
      if (r.estimated_cost_usd) result.task_accumulated_cost_usd += *r.estimated_cost_usd;
      result.task_accumulated_tokens += r.total_tokens;
    }
  }

  const auto& b = result.budget;
  const double cost = result.task_accumulated_cost_usd;
  const std::int64_t tokens = result.task_accumulated_tokens;
  // Reaching a limit already denies, so a cost limit of 0 refuses even an unspent task. Cost is
  // tested first and is the reason given when both limits are reached.
  if (cost >= b.max_cost_per_task_usd) {
    result.deny_reason = fmt::format("Task cost ${:.4f} exceeds budget ${:.2f}", cost, b.max_cost_per_task_usd);
  } else if (b.max_total_tokens && tokens >= *b.max_total_tokens) {
    result.deny_reason = fmt::format("Task tokens {} exceeds budget {}", tokens, *b.max_total_tokens);
  }
  result.allowed = !result.deny_reason;
  // The compaction flag and thinking allowance keep their defaults on a denial.
  if (!result.allowed) return result;

  // The window test comes before the division and rules out zero and negative sizes. At a
  // threshold of 0.75, 150000 of 200000 tokens compacts and 149999 does not.
  result.should_compact = b.auto_compact_enabled && context_usage && context_usage->total_window >= 1 &&
                          static_cast<double>(context_usage->used_tokens) /
                                  static_cast<double>(context_usage->total_window) >=
                              b.context_compaction_threshold;
  // With a limit of 0.50 and 0.495 spent, 0.005 is left, under the 0.01 mark, so an allowance of
  // 8000 drops to 1000.
  const double remaining = std::max(b.max_cost_per_task_usd, 0.0) - cost;
  result.recommended_thinking_tokens = remaining < kBudgetLowMoneyUsd
                                           ? std::min(b.max_thinking_tokens, kBudgetLowThinkingTokens)
                                           : b.max_thinking_tokens;
  return result;
}

}  // namespace zq::services::token_usage
