// The budget check of one task: whether more agent work is allowed under the
// token budget that applies to its complexity, scenario and provider, given
// what the task has consumed so far. Only reads. Implementations are
// thread-safe; calls are synchronous database work (run them on the blocking
// pool).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "db/pool.h"

namespace zq::services::token_usage {

struct BudgetCheckResult {
  bool allowed = true;
  std::optional<std::string> deny_reason;  // set when not allowed
};

// A database failure of the policy or usage read.
struct BudgetError {
  std::string database_error;
  std::string to_string() const { return "Database error: " + database_error; }
};

class TokenBudget {
 public:
  virtual ~TokenBudget() = default;
  // A value left out adds no scope (the task: no consumption is counted).
  virtual std::expected<BudgetCheckResult, BudgetError> check_task_budget(
      const db::Pool& pool, const std::optional<std::string>& task_id,
      const std::optional<std::string>& complexity_level, const std::optional<std::string>& scenario,
      const std::optional<std::string>& provider_id) const = 0;
};

}  // namespace zq::services::token_usage
