/*
 * Stores AI interaction events in one table and reads them back as filtered pages, whole traces or
 * summary counts. Single and batch inserts spread a record over the same placeholders through one
 * helper, and the reads of whole events share one column list from which records are rebuilt by
 * name. Database failures are handed back as error values. Only the batch opens a transaction of
 * its own.
 */
#include "db/models/ai_interaction_log.h"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <string_view>
#include <type_traits>
#include <utility>

#include "db/query.h"
#include "db/transaction.h"

namespace zq::db::models {

// A macro, so that the list joins neighbouring string literals at compile time. The names must
// match the fields of AiInteractionLog, because rows are read by column name.
#define AI_LOG_COLUMNS                                                                               \
  "id, session_id, execution_process_id, task_id, project_id, assistant_id, event_category, event_type," \
  " event_subtype, direction, status, duration_ms, input_data, output_data, metadata, error_message,"    \
  " trace_id, parent_event_id, created_at"

// The id and the creation time are left out so that the table fills them. Values bind by position:
// the names, the 17 marks and the arguments in with_ai_log_values must keep one order, and a swap
// of two text columns would still compile.
#define AI_LOG_INSERT                                                                                         \
  "INSERT INTO ai_interaction_logs (session_id, execution_process_id, task_id, project_id, assistant_id,"  \
  " event_category, event_type, event_subtype, direction, status, duration_ms, input_data, output_data,"  \
  " metadata, error_message, trace_id, parent_event_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"

namespace {

// The insert's 17 values in column order; the two defaults are the program's,
// as every column is named.
template <class F>
auto with_ai_log_values(const CreateAiInteractionLog& d, F&& f) {
  // Only an absent status or metadata gets the default; a given empty text passes through. The
  // value_or results are temporaries that live until f returns, so f must not hand back references
  // to its arguments.
  return f(d.session_id, d.execution_process_id, d.task_id, d.project_id, d.assistant_id, d.event_category,
           d.event_type, d.event_subtype, d.direction, d.status.value_or("ok"), d.duration_ms, d.input_data,
           d.output_data, d.metadata.value_or("{}"), d.error_message, d.trace_id, d.parent_event_id);
}

}  // namespace

AiInteractionLog AiInteractionLog::from_row(Row& r) {
  // Each field from the column of its name, wherever the statement put it.
  return read_by_name<AiInteractionLog>(r);
}

std::expected<AiInteractionLog, DbError> AiInteractionLog::create(Executor ex, const CreateAiInteractionLog& data) {
  // RETURNING yields the stored row from the insert itself, so the generated id and time need no
  // second query.
  return with_ai_log_values(data, [&](const auto&... values) {
    return fetch_one<AiInteractionLog>(ex, AI_LOG_INSERT " RETURNING " AI_LOG_COLUMNS, values...);
  });
}

std::expected<std::uint64_t, DbError> AiInteractionLog::create_batch(Executor ex,
                                                                     std::span<const CreateAiInteractionLog> records) {
  if (records.empty()) return 0;
  // The begin, every insert and the commit have to run on the same connection, which is held for
  // the whole batch.
  return ex.with_connection([&](Connection& conn) -> std::expected<std::uint64_t, DbError> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    std::uint64_t count = 0;
    for (const auto& record : records) {
      // Dropping the transaction on a failure rolls the whole batch back.
      auto inserted = with_ai_log_values(record, [&](const auto&... values) {
        return execute_void(*tx, AI_LOG_INSERT, values...);
      });
      if (!inserted) return std::unexpected(inserted.error());
      ++count;
    }
    // The count is returned only once the commit has succeeded; a failed commit gives its error
    // instead.
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return count;
  });
}

// Both date bounds are inclusive and compare as text. A bare date sorts before that day's times,
// so a to_date of "2026-03-02" ends the list with 1 March.
std::expected<std::vector<AiInteractionLog>, DbError> AiInteractionLog::list(Executor ex, const AiLogQuery& q) {
  // Only these fixed fragments enter the statement; every value is bound.
  WhereClause where;
  where.add("task_id = ?", q.task_id);
  where.add("session_id = ?", q.session_id);
  where.add("project_id = ?", q.project_id);
  where.add("execution_process_id = ?", q.execution_process_id);
  where.add("event_category = ?", q.event_category);
  where.add("event_type = ?", q.event_type);
  where.add("status = ?", q.status);
  where.add("trace_id = ?", q.trace_id);
  where.add("created_at >= ?", q.from_date);
  where.add("created_at <= ?", q.to_date);
  // Filter values bind first, then limit and offset, in the order of their marks: task "A" with
  // status "error" and the default page binds "A", "error", 200, 0.
  return fetch_all<AiInteractionLog>(
      ex, "SELECT " AI_LOG_COLUMNS " FROM ai_interaction_logs" + where.clause + " ORDER BY created_at DESC LIMIT ? OFFSET ?",
      where.values, q.limit, q.offset);
}

std::expected<std::vector<AiInteractionLog>, DbError> AiInteractionLog::find_by_trace(Executor ex,
                                                                                     const std::string& trace_id) {
  return fetch_all<AiInteractionLog>(
      ex, "SELECT " AI_LOG_COLUMNS " FROM ai_interaction_logs WHERE trace_id = ? ORDER BY created_at ASC", trace_id);
}

// A comparison is 1 or 0 for each row, so its total is the number of matches. The average skips
// rows without a duration: 10 and 30 beside three empty ones give 20.0, not 8.0.
std::expected<AiLogStats, DbError> AiInteractionLog::stats(Executor ex, const std::optional<std::string>& task_id) {
  // total() sums to 0.0 over no rows where sum() gives NULL; cast back to integers.
  static constexpr std::string_view kAggregate =
      "SELECT count(*),"
      " CAST(total(event_category = 'hook') AS INTEGER),"
      " CAST(total(event_category = 'prompt') AS INTEGER),"
      " CAST(total(event_category = 'tool_call') AS INTEGER),"
      " CAST(total(event_category = 'skill') AS INTEGER),"
      " CAST(total(event_category = 'message') AS INTEGER),"
      " CAST(total(status = 'error') AS INTEGER),"
      " avg(duration_ms)"
      " FROM ai_interaction_logs";
  using Counts = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                            std::int64_t, std::optional<double>>;
  auto counts = task_id ? fetch_one<Counts>(ex, std::string(kAggregate) + " WHERE task_id = ?", *task_id)
                        : fetch_one<Counts>(ex, kAggregate);
  if (!counts) return std::unexpected(counts.error());
  // The columns fill AiLogStats by position, so the SELECT list, Counts and the struct must keep
  // the same order; the seven integers share a type and a swap would compile.
  return std::make_from_tuple<AiLogStats>(std::move(*counts));
}

// The comparison is strict, so a row stamped exactly `before` stays.
std::expected<std::uint64_t, DbError> AiInteractionLog::delete_before(Executor ex, const std::string& before) {
  auto deleted = execute(ex, "DELETE FROM ai_interaction_logs WHERE created_at < ?", before);
  if (!deleted) return std::unexpected(deleted.error());
  return static_cast<std::uint64_t>(*deleted);
}

}  // namespace zq::db::models
