// The budget check of one task: whether more agent work is allowed under the
// token budget that applies to its complexity, scenario and provider, given
// what the task has consumed so far, with the thinking allowance and whether
// to compact the context now. Only reads. Implementations are thread-safe;
// calls are synchronous database work (run them on the blocking pool).
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/models/token_budget.h"
#include "db/pool.h"

namespace zq::services::token_usage {

// The agent's context window as it stands.
struct ContextUsage {
  std::int64_t used_tokens = 0;
  std::int64_t total_window = 0;
};
BOOST_DESCRIBE_STRUCT(ContextUsage, (), (used_tokens, total_window))

struct BudgetCheckResult {
  bool allowed = true;
  db::models::EffectiveBudget budget{};
  std::optional<std::string> deny_reason{};  // set when not allowed
  double task_accumulated_cost_usd = 0.0;
  std::int64_t task_accumulated_tokens = 0;
  bool should_compact = false;
  std::int64_t recommended_thinking_tokens = 0;
};
BOOST_DESCRIBE_STRUCT(BudgetCheckResult, (),
                      (allowed, budget, deny_reason, task_accumulated_cost_usd, task_accumulated_tokens,
                       should_compact, recommended_thinking_tokens))

// A database failure of the policy or usage read.
struct BudgetError {
  std::string database_error{};
  std::string to_string() const { return "Database error: " + database_error; }
};

class TokenBudget {
 public:
  virtual ~TokenBudget() = default;
  // A value left out adds no scope (the task: no consumption is counted; the
  // context: no compaction is advised).
  virtual std::expected<BudgetCheckResult, BudgetError> check_task_budget(
      const db::Pool& pool, const std::optional<std::string>& task_id,
      const std::optional<std::string>& complexity_level, const std::optional<std::string>& scenario,
      const std::optional<std::string>& provider_id, const std::optional<ContextUsage>& context_usage) const = 0;
};

}  // namespace zq::services::token_usage
