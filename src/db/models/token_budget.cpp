/*
 * Runs the SQL for budget policies and strategy snapshots, and folds the policies that apply to a
 * task into one EffectiveBudget. For a task, find_effective turns its level, scenario and provider
 * into scope strings, reads the enabled matching rows highest priority first, and passes them to
 * resolve_effective_budget. That walks the list backwards through token_budget_apply, where a
 * later write replaces an earlier one. The descending sort and the backward walk depend on each
 * other: reversing just one of them would let the lowest priority win.
 */
#include "db/models/token_budget.h"

#include "db/assignments.h"
#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

namespace {

// A macro, not a constant, so that it joins the string literals beside it at compile time. The
// SELECT and RETURNING clauses share it, so a written row comes back with the same columns as a
// read one.
#define TOKEN_BUDGET_POLICY_COLUMNS                                                                         \
  "id, name, scope, max_input_tokens, max_output_tokens, max_thinking_tokens, max_total_tokens, "            \
  "max_cost_per_task_usd, context_compaction_threshold, auto_compact_enabled, enabled, priority, created_at, " \
  "updated_at"

#define TOKEN_BUDGET_SNAPSHOT_COLUMNS                                                                        \
  "id, snapshot_type, old_policy_json, new_policy_json, rationale, impact_summary, analysis_period_start, " \
  "analysis_period_end, sample_size, created_at"

// Lays one policy over the budget built so far, so the caller's order decides who wins. The source
// is recorded even when the policy changes no limit.
void token_budget_apply(EffectiveBudget& budget, const TokenBudgetPolicy& p) {
  budget.source_policies.push_back(p.scope + ":" + p.name);
  // Tests for presence, not value: a stored 0 replaces the earlier limit, while NULL leaves it
  // alone.
  if (p.max_input_tokens) budget.max_input_tokens = p.max_input_tokens;
  if (p.max_output_tokens) budget.max_output_tokens = p.max_output_tokens;
  // Dereferenced because this budget field is a plain number with a default, unlike the optional
  // limits around it, which can stay unset.
  if (p.max_thinking_tokens) budget.max_thinking_tokens = *p.max_thinking_tokens;
  if (p.max_total_tokens) budget.max_total_tokens = p.max_total_tokens;
  if (p.max_cost_per_task_usd) budget.max_cost_per_task_usd = *p.max_cost_per_task_usd;
  if (p.context_compaction_threshold) budget.context_compaction_threshold = *p.context_compaction_threshold;
  // The policy flag has no unset state, so the last policy applied decides it, even one without
  // limits.
  budget.auto_compact_enabled = p.auto_compact_enabled;
}

}  // namespace

std::expected<std::vector<TokenBudgetPolicy>, DbError> TokenBudgetPolicy::find_all(Executor ex) {
  return fetch_all<TokenBudgetPolicy>(ex, "SELECT " TOKEN_BUDGET_POLICY_COLUMNS
                                          " FROM token_budget_policies ORDER BY priority DESC, created_at ASC, id ASC");
}

std::expected<std::optional<TokenBudgetPolicy>, DbError> TokenBudgetPolicy::find_by_id(Executor ex,
                                                                                       std::string_view id) {
  // An unknown id is a success holding an empty optional, not an error.
  return fetch_optional<TokenBudgetPolicy>(
      ex, "SELECT " TOKEN_BUDGET_POLICY_COLUMNS " FROM token_budget_policies WHERE id = ?", id);
}

std::expected<TokenBudgetPolicy, DbError> TokenBudgetPolicy::create(Executor ex, const CreateTokenBudgetPolicy& d) {
  // Arguments bind by position, so a new column needs a name, a placeholder and an argument at the
  // same place in each list. The columns left out, such as id and enabled, are filled by the table
  // and read back through RETURNING.
  return fetch_one<TokenBudgetPolicy>(
      ex,
      "INSERT INTO token_budget_policies (name, scope, max_input_tokens, max_output_tokens, max_thinking_tokens, "
      "max_total_tokens, max_cost_per_task_usd, context_compaction_threshold, auto_compact_enabled, priority) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " TOKEN_BUDGET_POLICY_COLUMNS,
      d.name, d.scope.value_or("global"), d.max_input_tokens, d.max_output_tokens, d.max_thinking_tokens,
      d.max_total_tokens, d.max_cost_per_task_usd, d.context_compaction_threshold, d.auto_compact_enabled.value_or(true),
      d.priority.value_or(0));
}

std::expected<std::optional<TokenBudgetPolicy>, DbError> TokenBudgetPolicy::update(
    Executor ex, std::string_view id, const UpdateTokenBudgetPolicy& d) {
  Assignments a;
  a.add("name", d.name);
  a.add("scope", d.scope);
  a.add("max_input_tokens", d.max_input_tokens);
  a.add("max_output_tokens", d.max_output_tokens);
  a.add("max_thinking_tokens", d.max_thinking_tokens);
  a.add("max_total_tokens", d.max_total_tokens);
  a.add("max_cost_per_task_usd", d.max_cost_per_task_usd);
  a.add("context_compaction_threshold", d.context_compaction_threshold);
  a.add("auto_compact_enabled", d.auto_compact_enabled);
  a.add("enabled", d.enabled);
  a.add("priority", d.priority);
  // With no assignments the SET list would begin with a comma, so the current row is returned
  // instead and updated_at stays as it was.
  if (a.sql.empty()) return find_by_id(ex, id);
  // The SET placeholders precede the one in WHERE, so a.values must be bound before id.
  return fetch_optional<TokenBudgetPolicy>(ex,
                                           "UPDATE token_budget_policies SET " + a.sql +
                                               ", updated_at = " ZQ_SQL_NOW_MS
                                               " WHERE id = ? RETURNING " TOKEN_BUDGET_POLICY_COLUMNS,
                                           a.values, id);
}

std::expected<std::int64_t, DbError> TokenBudgetPolicy::delete_(Executor ex, std::string_view id) {
  return execute(ex, "DELETE FROM token_budget_policies WHERE id = ?", id);
}

std::expected<EffectiveBudget, DbError> TokenBudgetPolicy::find_effective(
    Executor ex, const std::optional<std::string>& complexity_level, const std::optional<std::string>& scenario,
    const std::optional<std::string>& provider_id) {
  // "global" is present whatever the arguments, so the IN list can't be empty.
  BoundList scopes{{std::string("global")}};
  // Only an absent value is skipped; an empty string still adds the scope "complexity:".
  if (complexity_level) scopes.values.emplace_back("complexity:" + *complexity_level);
  if (scenario) scopes.values.emplace_back("scenario:" + *scenario);
  if (provider_id) scopes.values.emplace_back("provider:" + *provider_id);
  std::string placeholders;
  // One placeholder for each scope: level "complex" with provider "anthropic" makes three scopes
  // and "?, ?, ?".
  for (std::size_t i = 0; i < scopes.values.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
  // Equal priorities in created_at, then id order, as the list shows them.
  auto policies = fetch_all<TokenBudgetPolicy>(ex,
                                               "SELECT " TOKEN_BUDGET_POLICY_COLUMNS
                                               " FROM token_budget_policies WHERE enabled = 1 AND scope IN (" +
                                                   placeholders + ") ORDER BY priority DESC, created_at ASC, id ASC",
                                               scopes);
  if (!policies) return std::unexpected(policies.error());
  return resolve_effective_budget(*policies);
}

EffectiveBudget resolve_effective_budget(const std::vector<TokenBudgetPolicy>& policies) {
  EffectiveBudget budget;
  // Among equal priorities the list from find_effective has the oldest first, so the backward walk
  // applies the oldest last and it wins.
  for (auto it = policies.rbegin(); it != policies.rend(); ++it)
    if (it->scope == "global") token_budget_apply(budget, *it);
  // A second pass, so a provider policy of priority 0 still overrides a global one of priority
  // 100.
  for (auto it = policies.rbegin(); it != policies.rend(); ++it)
    if (it->scope != "global") token_budget_apply(budget, *it);
  return budget;
}

std::expected<std::vector<StrategySnapshot>, DbError> StrategySnapshot::find_recent(Executor ex, std::int64_t limit) {
  return fetch_all<StrategySnapshot>(
      ex, "SELECT " TOKEN_BUDGET_SNAPSHOT_COLUMNS " FROM strategy_snapshots ORDER BY created_at DESC LIMIT ?", limit);
}

// The type is matched before the limit counts, and an empty type selects rows whose type is empty,
// not all rows.
std::expected<std::vector<StrategySnapshot>, DbError> StrategySnapshot::find_by_type(Executor ex,
                                                                                    std::string_view type,
                                                                                    std::int64_t limit) {
  return fetch_all<StrategySnapshot>(ex,
                                     "SELECT " TOKEN_BUDGET_SNAPSHOT_COLUMNS
                                     " FROM strategy_snapshots WHERE snapshot_type = ? ORDER BY created_at DESC LIMIT ?",
                                     type, limit);
}

}  // namespace zq::db::models
