// The budget check over the stored budget policies and the task's stored
// usage records. Stateless; thread-safe.
#pragma once

#include "services/usage/token_usage/token_budget.h"

namespace zq::services::token_usage {

class PolicyTokenBudget final : public TokenBudget {
 public:
  std::expected<BudgetCheckResult, BudgetError> check_task_budget(
      const db::Pool& pool, const std::optional<std::string>& task_id,
      const std::optional<std::string>& complexity_level, const std::optional<std::string>& scenario,
      const std::optional<std::string>& provider_id, const std::optional<ContextUsage>& context_usage) const override;
};

}  // namespace zq::services::token_usage
