/*
 * Runs the SQL for provider quota configurations, the token and cost sums measured against them,
 * and the log of routing decisions. Inserts and updates use RETURNING, so one statement both
 * writes the row and hands back the stored record, including values the database filled in. The
 * two usage sums share a helper that builds the WHERE clause together with its bound values, and
 * both answer zero before any SQL when there are no agents.
 */
#include "db/models/provider_quota.h"

#include <fmt/format.h>

#include "db/assignments.h"
#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

namespace {

// Shared by each SELECT and RETURNING that yields a ProviderQuotaConfig, and joined to the
// neighbouring literals at compile time. The columns stand in the order of the record's described
// fields; keep the two in step when one is added.
#define PROVIDER_QUOTA_COLUMNS                                                                            \
  "id, provider_id, plan_tier, daily_token_limit, monthly_token_limit, monthly_cost_limit_usd, "          \
  "rolling_window_hours, rolling_window_limit, priority, fallback_provider_id, reset_schedule, enabled, " \
  "billing_type, created_at, updated_at"

// The same arrangement for RoutingDecision, with the columns again in the order of its described
// fields.
#define PROVIDER_QUOTA_DECISION_COLUMNS                                                                        \
  "id, execution_process_id, task_id, session_id, complexity_level, complexity_score, complexity_signals, "    \
  "selected_provider_id, selected_model, original_executor, routed_executor, fallback_used, fallback_reason, " \
  "provider_utilization, estimated_cost_usd, created_at"

// The usage rows of `agents` inside `window`, as a WHERE clause with its values.
WhereClause provider_quota_usage_where(std::span<const std::string_view> agents, std::string_view window,
                                       std::optional<std::int64_t> hours) {
  // Values are appended in the order their placeholders appear, which is what ties them together.
  // For agents A and B, window "rolling" and 3 hours, the text is " WHERE executor_type IN (?, ?)
  // AND created_at >= datetime('now', ?)" and the values are A, B, "-3 hours". Both callers return
  // early on an empty list, so at least one placeholder is written.
  WhereClause where;
  where.clause = " WHERE executor_type IN (";
  // One placeholder per agent, since a single one cannot stand for a whole list; the names are
  // bound and never become part of the SQL text.
  for (std::size_t i = 0; i < agents.size(); ++i) {
    where.clause += i == 0 ? "?" : ", ?";
    where.values.values.emplace_back(std::string(agents[i]));
  }
  where.clause += ") AND ";
  // SQLite's date('now') is the current UTC date without a time, so a timestamp from today sorts
  // at or after it. The rolling modifier is bound as text, "-5 hours" when no length is given. Any
  // other window name ends in 1=1, which completes the AND without filtering.
  if (window == "daily") {
    where.clause += "created_at >= date('now')";
  } else if (window == "monthly") {
    where.clause += "created_at >= date('now', 'start of month')";
  } else if (window == "rolling") {
    where.clause += "created_at >= datetime('now', ?)";
    where.values.values.emplace_back(fmt::format("-{} hours", hours.value_or(5)));
  } else {
    where.clause += "1=1";
  }
  return where;
}

}  // namespace

std::expected<std::vector<ProviderQuotaConfig>, DbError> ProviderQuotaConfig::find_all(Executor ex) {
  return fetch_all<ProviderQuotaConfig>(
      ex, "SELECT " PROVIDER_QUOTA_COLUMNS " FROM provider_quota_configs ORDER BY priority ASC");
}

std::expected<std::vector<ProviderQuotaConfig>, DbError> ProviderQuotaConfig::find_enabled_ordered(Executor ex) {
  return fetch_all<ProviderQuotaConfig>(
      ex, "SELECT " PROVIDER_QUOTA_COLUMNS " FROM provider_quota_configs WHERE enabled = 1 ORDER BY priority ASC");
}

std::expected<std::optional<ProviderQuotaConfig>, DbError> ProviderQuotaConfig::find_by_provider(
    Executor ex, std::string_view provider_id) {
  // The provider is unique in the table, so at most one row matches; none gives an empty optional,
  // not an error.
  return fetch_optional<ProviderQuotaConfig>(
      ex, "SELECT " PROVIDER_QUOTA_COLUMNS " FROM provider_quota_configs WHERE provider_id = ?", provider_id);
}

std::expected<ProviderQuotaConfig, DbError> ProviderQuotaConfig::create(Executor ex,
                                                                        const CreateProviderQuotaConfig& d) {
  // Id, enabled and both timestamps are not in the column list, so the table's defaults supply
  // them and RETURNING reads them back. The eleven arguments are bound by position and must follow
  // the order of the column list.
  return fetch_one<ProviderQuotaConfig>(
      ex,
      "INSERT INTO provider_quota_configs (provider_id, plan_tier, daily_token_limit, monthly_token_limit, "
      "monthly_cost_limit_usd, rolling_window_hours, rolling_window_limit, priority, fallback_provider_id, "
      "reset_schedule, billing_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " PROVIDER_QUOTA_COLUMNS,
      d.provider_id, d.plan_tier, d.daily_token_limit, d.monthly_token_limit, d.monthly_cost_limit_usd,
      d.rolling_window_hours, d.rolling_window_limit, d.priority.value_or(100), d.fallback_provider_id,
      d.reset_schedule.value_or("monthly"), d.billing_type.value_or("subscription"));
}

std::expected<ProviderQuotaConfig, DbError> ProviderQuotaConfig::update(Executor ex, std::string_view id,
                                                                        const UpdateProviderQuotaConfig& d) {
  // Gathers the SET list in a.sql and its values in a.values, side by side, for the fields the
  // form changes.
  Assignments a;
  // The name becomes part of the SQL text, so it has to be a fixed column name; only the value is
  // bound.
  a.add("plan_tier", d.plan_tier);
  a.add("daily_token_limit", d.daily_token_limit);
  a.add("monthly_token_limit", d.monthly_token_limit);
  a.add("monthly_cost_limit_usd", d.monthly_cost_limit_usd);
  a.add("rolling_window_hours", d.rolling_window_hours);
  a.add("rolling_window_limit", d.rolling_window_limit);
  a.add("priority", d.priority);
  a.add("fallback_provider_id", d.fallback_provider_id);
  a.add("reset_schedule", d.reset_schedule);
  a.add("enabled", d.enabled);
  a.add("billing_type", d.billing_type);
  // With nothing to set, the statement below would read "SET , updated_at" and fail to parse.
  // Reading the row instead leaves updated_at alone and still reports an unknown id, as fetch_one
  // needs a row.
  if (a.sql.empty())
    return fetch_one<ProviderQuotaConfig>(
        ex, "SELECT " PROVIDER_QUOTA_COLUMNS " FROM provider_quota_configs WHERE id = ?", id);
  // The collected values are bound before the id because SET stands before WHERE. The time is an
  // SQL expression in the text and takes no placeholder.
  return fetch_one<ProviderQuotaConfig>(ex,
                                        "UPDATE provider_quota_configs SET " + a.sql +
                                            ", updated_at = " ZQ_SQL_NOW_MS
                                            " WHERE id = ? RETURNING " PROVIDER_QUOTA_COLUMNS,
                                        a.values, id);
}

std::expected<void, DbError> ProviderQuotaConfig::delete_(Executor ex, std::string_view id) {
  // The number of deleted rows is not passed on, so a caller cannot tell an unknown id from a real
  // delete.
  return execute_void(ex, "DELETE FROM provider_quota_configs WHERE id = ?", id);
}

std::expected<std::int64_t, DbError> ProviderQuotaConfig::query_tokens_used(Executor ex,
                                                                            std::span<const std::string_view> agents,
                                                                            std::string_view window,
                                                                            std::optional<std::int64_t> hours) {
  if (agents.empty()) return 0;
  const auto where = provider_quota_usage_where(agents, window, hours);
  // SUM over no rows is NULL in SQL; COALESCE turns that into 0, so an agent without records in
  // the window reads as zero use rather than a decoding problem.
  return fetch_one<std::int64_t>(
      ex, "SELECT COALESCE(SUM(total_tokens), 0) AS total FROM token_usage_records" + where.clause, where.values);
}

std::expected<double, DbError> ProviderQuotaConfig::query_cost_used(Executor ex,
                                                                    std::span<const std::string_view> agents,
                                                                    std::string_view window) {
  if (agents.empty()) return 0.0;
  // The rolling window bounds token sums only.
  const auto where = provider_quota_usage_where(agents, window == "rolling" ? "all" : window, std::nullopt);
  // A "rolling" request was turned into "all" above, a name the helper does not match, so it sums
  // the cost of all time and the absent hours are never looked at. The 0.0 keeps the result a
  // floating-point number when no row matches.
  return fetch_one<double>(
      ex, "SELECT COALESCE(SUM(estimated_cost_usd), 0.0) AS total FROM token_usage_records" + where.clause,
      where.values);
}

std::expected<RoutingDecision, DbError> RoutingDecision::create(Executor ex, const CreateRoutingDecision& d) {
  // Fourteen columns, fourteen placeholders and fourteen arguments in the same order; a new column
  // has to be added in all three places. The id and created_at come from the table and return with
  // the row.
  return fetch_one<RoutingDecision>(
      ex,
      "INSERT INTO routing_decisions (execution_process_id, task_id, session_id, complexity_level, "
      "complexity_score, complexity_signals, selected_provider_id, selected_model, original_executor, "
      "routed_executor, fallback_used, fallback_reason, provider_utilization, estimated_cost_usd) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " PROVIDER_QUOTA_DECISION_COLUMNS,
      d.execution_process_id, d.task_id, d.session_id, d.complexity_level, d.complexity_score, d.complexity_signals,
      d.selected_provider_id, d.selected_model, d.original_executor, d.routed_executor, d.fallback_used,
      d.fallback_reason, d.provider_utilization, d.estimated_cost_usd);
}

std::expected<std::vector<RoutingDecision>, DbError> RoutingDecision::find_by_task(Executor ex,
                                                                                   std::string_view task_id) {
  return fetch_all<RoutingDecision>(ex,
                                    "SELECT " PROVIDER_QUOTA_DECISION_COLUMNS
                                    " FROM routing_decisions WHERE task_id = ? ORDER BY created_at DESC",
                                    task_id);
}

std::expected<std::vector<RoutingDecision>, DbError> RoutingDecision::find_recent(Executor ex, std::int64_t limit) {
  // Rows are sorted before LIMIT applies, so the newest are the ones kept. Equal created_at values
  // have no second sort key, and their order is left to the database.
  return fetch_all<RoutingDecision>(
      ex, "SELECT " PROVIDER_QUOTA_DECISION_COLUMNS " FROM routing_decisions ORDER BY created_at DESC LIMIT ?", limit);
}

}  // namespace zq::db::models
