/*
 * Keeps execution plans in their table: listing, lookup, creation with defaults, partial update
 * and deletion. The queries that return plans read the same column list, and both listings share
 * one order. Most calls are a single statement on the caller's executor; update reads and writes
 * inside its own transaction, and deletion runs a second statement for the plan's scheduler jobs.
 * Errors are handed back to the caller unchanged.
 */
#include "db/models/execution_plan.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "db/transaction.h"

namespace zq::db::models {

// Adjacent string literals are joined by the compiler, so this has to stay a macro of plain
// literals to be spliced into the statements below.
#define EXECUTION_PLAN_COLUMNS                                                                           \
  "id, project_id, title, description, phase, project_type, run_mode, constitution_json, source_prompt," \
  " trigger_type, trigger_ref, mermaid_cache, created_at, updated_at"

// Plans made in the same millisecond keep their insertion order.
#define EXECUTION_PLAN_NEWEST_FIRST " ORDER BY created_at DESC, rowid DESC"

std::expected<std::vector<ExecutionPlan>, DbError> ExecutionPlan::find_all(Executor ex) {
  return fetch_all<ExecutionPlan>(ex,
                                  "SELECT " EXECUTION_PLAN_COLUMNS " FROM execution_plans" EXECUTION_PLAN_NEWEST_FIRST);
}

std::expected<std::vector<ExecutionPlan>, DbError> ExecutionPlan::find_by_project(Executor ex,
                                                                                  std::string_view project_id) {
  return fetch_all<ExecutionPlan>(
      ex, "SELECT " EXECUTION_PLAN_COLUMNS " FROM execution_plans WHERE project_id = ?" EXECUTION_PLAN_NEWEST_FIRST,
      project_id);
}

std::expected<std::optional<ExecutionPlan>, DbError> ExecutionPlan::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<ExecutionPlan>(ex, "SELECT " EXECUTION_PLAN_COLUMNS " FROM execution_plans WHERE id = ?", id);
}

// Absent fields with a default get it here, since a bound null would be stored as null and not
// replaced by a column default. source_prompt and trigger_ref have none and stay null. id, both
// timestamps and mermaid_cache aren't in the insert, so RETURNING is what brings back their
// values.
std::expected<ExecutionPlan, DbError> ExecutionPlan::create(Executor ex, const CreateExecutionPlan& data) {
  return fetch_one<ExecutionPlan>(
      ex,
      "INSERT INTO execution_plans (project_id, title, description, phase, project_type, run_mode,"
      " constitution_json, source_prompt, trigger_type, trigger_ref) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " RETURNING " EXECUTION_PLAN_COLUMNS,
      data.project_id, data.title, data.description.value_or(""), data.phase.value_or("specify"),
      data.project_type.value_or("coding"), data.run_mode.value_or("collaborative"),
      data.constitution_json.value_or("[]"), data.source_prompt, data.trigger_type.value_or("user"), data.trigger_ref);
}

std::expected<std::optional<ExecutionPlan>, DbError> ExecutionPlan::update(Executor ex, std::string_view id,
                                                                           const UpdateExecutionPlan& data) {
  // Holds one connection for the whole callback, so begin, read, write and commit all happen on
  // it.
  return ex.with_connection([&](Connection& conn) -> std::expected<std::optional<ExecutionPlan>, DbError> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto stored = find_by_id(*tx, id);
    // Covers two outcomes with one return: a failed read passes its error on, and a missing plan
    // gives an empty optional. Neither has written anything, so there is nothing to commit.
    if (!stored || !*stored) return stored;
    // Refers into `stored`, which must therefore live until the update below has bound its values.
    const ExecutionPlan& s = **stored;
    // Every listed column is written, with either the new or the stored value: a body holding only
    // title "u" over a plan "t" in phase "specify" writes "u" and "specify". The two nullable
    // columns use ?: because value_or would need a plain string, while this lets a stored null
    // stay null. project_type and the trigger fields aren't listed and so can't change.
    auto updated = fetch_optional<ExecutionPlan>(
        *tx,
        "UPDATE execution_plans SET title = ?, description = ?, phase = ?, run_mode = ?, constitution_json = ?,"
        " source_prompt = ?, mermaid_cache = ?, updated_at = " ZQ_SQL_NOW_MS
        " WHERE id = ? RETURNING " EXECUTION_PLAN_COLUMNS,
        data.title.value_or(s.title), data.description.value_or(s.description), data.phase.value_or(s.phase),
        data.run_mode.value_or(s.run_mode), data.constitution_json.value_or(s.constitution_json),
        data.source_prompt ? data.source_prompt : s.source_prompt,
        data.mermaid_cache ? data.mermaid_cache : s.mermaid_cache, id);
    if (!updated) return updated;
    // The row was read before the commit, so it may be returned only once the commit has
    // succeeded; otherwise the caller would see values that were not kept.
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return updated;
  });
}

// The result counts plans only; removed jobs aren't included. The CASE has no ELSE, so an invalid
// payload gives NULL, which never equals the id, and that job stays. A valid payload without
// plan_id gives NULL as well.
std::expected<std::uint64_t, DbError> ExecutionPlan::delete_(Executor ex, std::string_view id) {
  auto deleted = execute(ex, "DELETE FROM execution_plans WHERE id = ?", id);
  if (!deleted) return std::unexpected(deleted.error());
  // A payload that is no JSON names no plan (json_extract would fail on it).
  auto jobs = execute(ex,
                      "DELETE FROM cron_jobs WHERE handler_kind = 'plan_scheduler' AND"
                      " CASE WHEN json_valid(payload_json) THEN json_extract(payload_json, '$.plan_id') END = ?",
                      id);
  if (!jobs) return std::unexpected(jobs.error());
  return static_cast<std::uint64_t>(*deleted);
}

}  // namespace zq::db::models
