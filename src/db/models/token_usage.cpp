/*
 * Builds the SQL for usage records and model prices and passes it, with the values to bind, to
 * fetch and execute helpers that yield rows or a DbError. Filters gather in a WhereClause whose
 * text is spliced into the statement while its values travel separately, so caller text is bound
 * and does not become SQL. Both statistics queries share one selection, which keeps their figures
 * comparable. A price update is the path with two steps: it reads the stored row first and takes
 * from it whatever the caller left out.
 */
#include "db/models/token_usage.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

namespace {

// A macro works here because adjacent string literals join at compile time. find_anomalies spells
// out the same columns with a `t.` prefix, so a column added here has to be added there too.
#define TOKEN_USAGE_COLUMNS                                                                                          \
  "id, execution_process_id, session_id, task_id, assistant_id, project_id, executor_type, executor_profile, "       \
  "model_name, input_tokens, output_tokens, thinking_tokens, cache_read_tokens, cache_write_tokens, total_tokens, " \
  "context_window, estimated_cost_usd, scenario, action_type, created_at"

#define MODEL_PRICING_COLUMNS                                                                                  \
  "id, provider_id, model_name, input_cost_per_1m, output_cost_per_1m, thinking_cost_per_1m, "                  \
  "cache_read_cost_per_1m, cache_write_cost_per_1m, context_window, updated_at"

// Used by stats and grouped_stats, so the same query covers the same rows in both. A present but
// empty project_id selects rows whose project is the empty string, not rows where it is null.
WhereClause token_usage_selection(const StatsQuery& q) {
  WhereClause f;
  f.add("project_id = ?", q.project_id);
  f.add("created_at >= ?", q.from_date);
  // Both bounds are inclusive but compare as text, and a bare day sorts before any time on that
  // day: "2026-03-01" leaves out "2026-03-01 08:00:00.000", while "2026-03-01 23:59:59.999" takes
  // in the whole day.
  f.add("created_at <= ?", q.to_date);
  return f;
}

// The result is concatenated into the statement, since an expression cannot be bound, so this must
// return fixed literals and not the caller's text. Matching is exact: "Day" falls through to
// executor_type, and so does an absent value, because an empty optional equals no string.
const char* token_usage_group_expression(const std::optional<std::string>& group_by) {
  if (group_by == "day") return "DATE(created_at)";
  // Null ids share the key 'unknown', as group_key is a plain string. COALESCE replaces null only,
  // so an empty id keeps its own group.
  if (group_by == "task") return "COALESCE(task_id, 'unknown')";
  if (group_by == "project") return "COALESCE(project_id, 'unknown')";
  return "executor_type";
}

}  // namespace

// The INSERT leaves id and created_at to the table, and RETURNING brings them back in the same
// statement. Columns, placeholders and arguments must keep one order. The three fallbacks are
// filled in here because a bound null would be stored as null instead of triggering a column
// default.
std::expected<TokenUsageRecord, DbError> TokenUsageRecord::create(Executor ex, const CreateTokenUsageRecord& d) {
  return fetch_one<TokenUsageRecord>(
      ex,
      "INSERT INTO token_usage_records (execution_process_id, session_id, task_id, assistant_id, project_id, "
      "executor_type, executor_profile, model_name, input_tokens, output_tokens, thinking_tokens, cache_read_tokens, "
      "cache_write_tokens, total_tokens, context_window, estimated_cost_usd, scenario, action_type) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " TOKEN_USAGE_COLUMNS,
      d.execution_process_id, d.session_id, d.task_id, d.assistant_id, d.project_id, d.executor_type,
      d.executor_profile.value_or("DEFAULT"), d.model_name, d.input_tokens, d.output_tokens, d.thinking_tokens,
      d.cache_read_tokens, d.cache_write_tokens, d.total_tokens, d.context_window, d.estimated_cost_usd,
      d.scenario.value_or("coding"), d.action_type.value_or("initial"));
}

std::expected<std::vector<TokenUsageRecord>, DbError> TokenUsageRecord::find_by_query(Executor ex,
                                                                                       const TokenUsageQuery& q) {
  WhereClause f;
  f.add("session_id = ?", q.session_id);
  f.add("task_id = ?", q.task_id);
  f.add("project_id = ?", q.project_id);
  f.add("executor_type = ?", q.executor_type);
  f.add("scenario = ?", q.scenario);
  f.add("created_at >= ?", q.from_date);
  f.add("created_at <= ?", q.to_date);
  // Filter values are bound first, then limit and offset, matching the order of the placeholders
  // in the text.
  return fetch_all<TokenUsageRecord>(
      ex, "SELECT " TOKEN_USAGE_COLUMNS " FROM token_usage_records" + f.clause + " ORDER BY created_at DESC LIMIT ? OFFSET ?",
      f.values, q.limit, q.offset);
}

// An aggregate without GROUP BY yields one row even when nothing matches, which is why fetch_one
// fits. SUM over no rows, or over nulls only, is null, hence the COALESCE calls.
std::expected<TokenUsageStats, DbError> TokenUsageRecord::stats(Executor ex, const StatsQuery& q) {
  const WhereClause f = token_usage_selection(q);
  // The cast keeps the fraction of the average: totals of 100 and 201 give 301 / 2 = 150.5, where
  // integer division would give 150. The CASE covers a count of zero.
  return fetch_one<TokenUsageStats>(
      ex,
      "SELECT COALESCE(SUM(input_tokens), 0) as total_input_tokens, "
      "COALESCE(SUM(output_tokens), 0) as total_output_tokens, "
      "COALESCE(SUM(thinking_tokens), 0) as total_thinking_tokens, "
      "COALESCE(SUM(cache_read_tokens), 0) as total_cache_read_tokens, "
      "COALESCE(SUM(total_tokens), 0) as total_tokens, "
      "COALESCE(SUM(estimated_cost_usd), 0.0) as total_estimated_cost_usd, "
      "COUNT(*) as record_count, "
      "CASE WHEN COUNT(*) > 0 THEN CAST(SUM(total_tokens) AS REAL) / COUNT(*) ELSE 0.0 END "
      "as avg_tokens_per_interaction "
      "FROM token_usage_records" +
          f.clause,
      f.values);
}

std::expected<std::vector<TokenUsageGroupedStat>, DbError> TokenUsageRecord::grouped_stats(Executor ex,
                                                                                           const StatsQuery& q) {
  const WhereClause f = token_usage_selection(q);
  const std::string group = token_usage_group_expression(q.group_by);
  // The group expression must be identical in the select list and in GROUP BY. In ORDER BY,
  // total_tokens means the summed alias, not the column of that name.
  return fetch_all<TokenUsageGroupedStat>(
      ex,
      "SELECT " + group +
          " as group_key, "
          "COALESCE(SUM(input_tokens), 0) as total_input_tokens, "
          "COALESCE(SUM(output_tokens), 0) as total_output_tokens, "
          "COALESCE(SUM(thinking_tokens), 0) as total_thinking_tokens, "
          "COALESCE(SUM(total_tokens), 0) as total_tokens, "
          "COALESCE(SUM(estimated_cost_usd), 0.0) as total_estimated_cost_usd, "
          "COUNT(*) as record_count "
          "FROM token_usage_records" +
          f.clause + " GROUP BY " + group + " ORDER BY total_tokens DESC LIMIT ?",
      f.values, q.limit);
}

// A record counts towards its own type's average, so with non-negative totals a type needs at
// least four records before one can stand out.
std::expected<std::vector<TokenUsageRecord>, DbError> TokenUsageRecord::find_anomalies(Executor ex,
                                                                                        const AnomalyQuery& q) {
  // Only the value list of f is used: the statement already has its WHERE, so the project
  // condition is appended with AND.
  WhereClause f;
  std::string sql =
      "SELECT t.id, t.execution_process_id, t.session_id, t.task_id, t.assistant_id, t.project_id, t.executor_type, "
      "t.executor_profile, t.model_name, t.input_tokens, t.output_tokens, t.thinking_tokens, t.cache_read_tokens, "
      "t.cache_write_tokens, t.total_tokens, t.context_window, t.estimated_cost_usd, t.scenario, t.action_type, "
      "t.created_at FROM token_usage_records t "
      "JOIN (SELECT executor_type, AVG(total_tokens) AS avg_tokens FROM token_usage_records GROUP BY executor_type) a "
      "ON t.executor_type = a.executor_type WHERE t.total_tokens > 3 * a.avg_tokens";
  // Placeholder and value are added in the same branch, which keeps their numbers equal; the limit
  // is bound last.
  if (q.project_id) {
    sql += " AND t.project_id = ?";
    f.values.values.emplace_back(*q.project_id);
  }
  sql += " ORDER BY t.total_tokens DESC LIMIT ?";
  return fetch_all<TokenUsageRecord>(ex, sql, f.values, q.limit);
}

std::expected<std::vector<ModelPricing>, DbError> ModelPricing::find_all(Executor ex) {
  return fetch_all<ModelPricing>(ex, "SELECT " MODEL_PRICING_COLUMNS
                                     " FROM model_pricing ORDER BY provider_id ASC, model_name ASC");
}

std::expected<std::optional<ModelPricing>, DbError> ModelPricing::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<ModelPricing>(ex, "SELECT " MODEL_PRICING_COLUMNS " FROM model_pricing WHERE id = ?", id);
}

// The pair is unique in the table, so at most one row matches; no match is an empty optional, not
// an error.
std::expected<std::optional<ModelPricing>, DbError> ModelPricing::find_by_provider_model(Executor ex,
                                                                                         std::string_view provider_id,
                                                                                         std::string_view model_name) {
  return fetch_optional<ModelPricing>(
      ex, "SELECT " MODEL_PRICING_COLUMNS " FROM model_pricing WHERE provider_id = ? AND model_name = ?", provider_id,
      model_name);
}

std::expected<ModelPricing, DbError> ModelPricing::create(Executor ex, const CreateModelPricing& d) {
  return fetch_one<ModelPricing>(
      ex,
      "INSERT INTO model_pricing (provider_id, model_name, input_cost_per_1m, output_cost_per_1m, "
      "thinking_cost_per_1m, cache_read_cost_per_1m, cache_write_cost_per_1m, context_window) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING " MODEL_PRICING_COLUMNS,
      d.provider_id, d.model_name, d.input_cost_per_1m, d.output_cost_per_1m, d.thinking_cost_per_1m,
      d.cache_read_cost_per_1m, d.cache_write_cost_per_1m, d.context_window);
}

std::expected<std::optional<ModelPricing>, DbError> ModelPricing::update(Executor ex, std::string_view id,
                                                                         const UpdateModelPricing& d) {
  auto stored = find_by_id(ex, id);
  // A failed read leaves as the error, a missing row as a success holding an empty optional.
  if (!stored || !*stored) return stored;
  // Presence decides, not the value: a price of 0.0 is a change, and so is a value equal to the
  // stored one.
  const bool changes = d.provider_id || d.model_name || d.input_cost_per_1m || d.output_cost_per_1m ||
                       d.thinking_cost_per_1m || d.cache_read_cost_per_1m || d.cache_write_cost_per_1m ||
                       d.context_window;
  // Returning before the UPDATE leaves updated_at untouched.
  if (!changes) return stored;
  const ModelPricing& s = **stored;
  // Each settable column is written, from d or else from the stored row. Numbered placeholders let
  // id be passed first although WHERE comes last. The three nullable prices use a conditional
  // because value_or would need a plain double, and the stored price may itself be null. The
  // result is empty if the row has gone since the read.
  return fetch_optional<ModelPricing>(
      ex,
      "UPDATE model_pricing SET provider_id = ?2, model_name = ?3, input_cost_per_1m = ?4, output_cost_per_1m = ?5, "
      "thinking_cost_per_1m = ?6, cache_read_cost_per_1m = ?7, cache_write_cost_per_1m = ?8, context_window = ?9, "
      "updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?1 RETURNING " MODEL_PRICING_COLUMNS,
      id, d.provider_id.value_or(s.provider_id), d.model_name.value_or(s.model_name),
      d.input_cost_per_1m.value_or(s.input_cost_per_1m), d.output_cost_per_1m.value_or(s.output_cost_per_1m),
      d.thinking_cost_per_1m ? d.thinking_cost_per_1m : s.thinking_cost_per_1m,
      d.cache_read_cost_per_1m ? d.cache_read_cost_per_1m : s.cache_read_cost_per_1m,
      d.cache_write_cost_per_1m ? d.cache_write_cost_per_1m : s.cache_write_cost_per_1m,
      d.context_window.value_or(s.context_window));
}

std::expected<std::int64_t, DbError> ModelPricing::delete_(Executor ex, std::string_view id) {
  return execute(ex, "DELETE FROM model_pricing WHERE id = ?", id);
}

}  // namespace zq::db::models
