// Token budgets: the budget policies (`token_budget_policies`), their merge
// into the one budget of a task, and the audit trail of budget-strategy
// adjustments (`strategy_snapshots`). Records are plain values; the queries
// hold no state and run one statement each on the executor given.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

struct CreateTokenBudgetPolicy {
  std::string name{};
  std::optional<std::string> scope{};  // "global" when not given
  std::optional<std::int64_t> max_input_tokens{};
  std::optional<std::int64_t> max_output_tokens{};
  std::optional<std::int64_t> max_thinking_tokens{};
  std::optional<std::int64_t> max_total_tokens{};
  std::optional<double> max_cost_per_task_usd{};
  std::optional<double> context_compaction_threshold{};
  std::optional<bool> auto_compact_enabled{};  // true when not given
  std::optional<std::int64_t> priority{};      // 0 when not given
};
BOOST_DESCRIBE_STRUCT(CreateTokenBudgetPolicy, (),
                      (name, scope, max_input_tokens, max_output_tokens, max_thinking_tokens, max_total_tokens,
                       max_cost_per_task_usd, context_compaction_threshold, auto_compact_enabled, priority))

// Absent and null both keep the stored value (a limit cannot be cleared).
struct UpdateTokenBudgetPolicy {
  std::optional<std::string> name{};
  std::optional<std::string> scope{};
  std::optional<std::int64_t> max_input_tokens{};
  std::optional<std::int64_t> max_output_tokens{};
  std::optional<std::int64_t> max_thinking_tokens{};
  std::optional<std::int64_t> max_total_tokens{};
  std::optional<double> max_cost_per_task_usd{};
  std::optional<double> context_compaction_threshold{};
  std::optional<bool> auto_compact_enabled{};
  std::optional<bool> enabled{};
  std::optional<std::int64_t> priority{};
};
BOOST_DESCRIBE_STRUCT(UpdateTokenBudgetPolicy, (),
                      (name, scope, max_input_tokens, max_output_tokens, max_thinking_tokens, max_total_tokens,
                       max_cost_per_task_usd, context_compaction_threshold, auto_compact_enabled, enabled, priority))

// The budget one task runs under, merged from the policies that apply to it;
// what no policy sets keeps its default.
struct EffectiveBudget {
  std::optional<std::int64_t> max_input_tokens{};
  std::optional<std::int64_t> max_output_tokens{};
  std::int64_t max_thinking_tokens = 8000;
  std::optional<std::int64_t> max_total_tokens{};
  double max_cost_per_task_usd = 0.5;
  double context_compaction_threshold = 0.75;
  bool auto_compact_enabled = true;
  std::vector<std::string> source_policies{};  // "<scope>:<name>" in the order applied

  bool operator==(const EffectiveBudget&) const = default;
};
BOOST_DESCRIBE_STRUCT(EffectiveBudget, (),
                      (max_input_tokens, max_output_tokens, max_thinking_tokens, max_total_tokens,
                       max_cost_per_task_usd, context_compaction_threshold, auto_compact_enabled, source_policies))

// A named set of limits for the tasks of one scope: "global",
// "complexity:<level>", "scenario:<name>" or "provider:<id>" (free text; any
// other scope is kept but never applies).
struct TokenBudgetPolicy {
  std::string id{};
  std::string name{};
  std::string scope{};
  std::optional<std::int64_t> max_input_tokens{};
  std::optional<std::int64_t> max_output_tokens{};
  std::optional<std::int64_t> max_thinking_tokens{};
  std::optional<std::int64_t> max_total_tokens{};
  std::optional<double> max_cost_per_task_usd{};
  std::optional<double> context_compaction_threshold{};
  bool auto_compact_enabled = true;
  bool enabled = true;
  std::int64_t priority = 0;  // higher wins
  std::string created_at{};
  std::string updated_at{};

  // Enabled or not, by priority (highest first), then `created_at`, then id.
  static std::expected<std::vector<TokenBudgetPolicy>, DbError> find_all(Executor ex);
  static std::expected<std::optional<TokenBudgetPolicy>, DbError> find_by_id(Executor ex, std::string_view id);
  // A limit not given is stored as NULL (the column defaults never apply).
  static std::expected<TokenBudgetPolicy, DbError> create(Executor ex, const CreateTokenBudgetPolicy& data);
  // Nothing when no row has the id; a body that sets nothing writes nothing.
  static std::expected<std::optional<TokenBudgetPolicy>, DbError> update(Executor ex, std::string_view id,
                                                                        const UpdateTokenBudgetPolicy& data);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view id);
  // The budget merged from the enabled policies of the scopes "global" and,
  // for each value given, "complexity:", "scenario:" and "provider:" with it
  // (exact, case-sensitive).
  static std::expected<EffectiveBudget, DbError> find_effective(Executor ex,
                                                                const std::optional<std::string>& complexity_level,
                                                                const std::optional<std::string>& scenario,
                                                                const std::optional<std::string>& provider_id);
};
BOOST_DESCRIBE_STRUCT(TokenBudgetPolicy, (),
                      (id, name, scope, max_input_tokens, max_output_tokens, max_thinking_tokens, max_total_tokens,
                       max_cost_per_task_usd, context_compaction_threshold, auto_compact_enabled, enabled, priority,
                       created_at, updated_at))

// Merges policies listed highest priority first: the global ones, then the
// others, each group applied from its last to its first, so a non-global
// policy beats every global one and a higher priority a lower one. Does not
// look at `enabled`.
EffectiveBudget resolve_effective_budget(const std::vector<TokenBudgetPolicy>& policies);

struct SnapshotsQuery {
  std::optional<std::string> snapshot_type{};  // present (even empty): exactly that type
  std::int64_t limit = 20;
  static constexpr std::array json_optional_keys{std::string_view("limit")};
};
BOOST_DESCRIBE_STRUCT(SnapshotsQuery, (), (snapshot_type, limit))

// One adjustment of the budget strategy, written by nothing in the system.
struct StrategySnapshot {
  std::string id{};
  std::string snapshot_type{};
  std::string old_policy_json{};  // stored JSON text, passed through as a string
  std::string new_policy_json{};
  std::string rationale{};
  std::optional<std::string> impact_summary{};
  std::optional<std::string> analysis_period_start{};
  std::optional<std::string> analysis_period_end{};
  std::optional<std::int64_t> sample_size{};
  std::string created_at{};

  // Newest first, at most `limit`.
  static std::expected<std::vector<StrategySnapshot>, DbError> find_recent(Executor ex, std::int64_t limit);
  static std::expected<std::vector<StrategySnapshot>, DbError> find_by_type(Executor ex, std::string_view type,
                                                                            std::int64_t limit);
};
BOOST_DESCRIBE_STRUCT(StrategySnapshot, (),
                      (id, snapshot_type, old_policy_json, new_policy_json, rationale, impact_summary,
                       analysis_period_start, analysis_period_end, sample_size, created_at))

}  // namespace zq::db::models
