/*
 * Reads, inserts, merges and deletes rows of the signal_events table. Creation fills in defaults
 * for absent fields and leaves the id and times to the database, while an update reads the stored
 * row and writes it back with the given fields laid over it. Both return the row as the database
 * then holds it, through the same column list that the lookups use.
 */
#include "db/models/signal_event.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "db/transaction.h"

namespace zq::db::models {

#define SIGNAL_EVENT_COLUMNS                                                                                   \
  "id, monitor_id, event_type, source_ref, title, body, metadata_json, severity, status, plan_id, created_at," \
  " updated_at"

// Events made in the same millisecond keep their insertion order.
#define SIGNAL_EVENT_NEWEST_FIRST " ORDER BY created_at DESC, rowid DESC"

std::expected<std::optional<SignalEvent>, DbError> SignalEvent::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<SignalEvent>(ex, "SELECT " SIGNAL_EVENT_COLUMNS " FROM signal_events WHERE id = ?", id);
}

std::expected<std::vector<SignalEvent>, DbError> SignalEvent::find_by_monitor(Executor ex,
                                                                              std::string_view monitor_id) {
  return fetch_all<SignalEvent>(
      ex, "SELECT " SIGNAL_EVENT_COLUMNS " FROM signal_events WHERE monitor_id = ?" SIGNAL_EVENT_NEWEST_FIRST,
      monitor_id);
}

std::expected<std::vector<SignalEvent>, DbError> SignalEvent::find_by_status(Executor ex, std::string_view status) {
  return fetch_all<SignalEvent>(
      ex, "SELECT " SIGNAL_EVENT_COLUMNS " FROM signal_events WHERE status = ?" SIGNAL_EVENT_NEWEST_FIRST, status);
}

std::expected<SignalEvent, DbError> SignalEvent::create(Executor ex, const CreateSignalEvent& data) {
  // The defaults are applied here because a bound NULL would override a column default. An absent
  // body or plan_id stays NULL.
  return fetch_one<SignalEvent>(
      ex,
      "INSERT INTO signal_events (monitor_id, event_type, source_ref, title, body, metadata_json, severity, status,"
      " plan_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " SIGNAL_EVENT_COLUMNS,
      data.monitor_id, data.event_type, data.source_ref, data.title, data.body, data.metadata_json.value_or("{}"),
      data.severity.value_or("info"), data.status.value_or("new"), data.plan_id);
}

std::expected<std::optional<SignalEvent>, DbError> SignalEvent::update(Executor ex, std::string_view id,
                                                                       const UpdateSignalEvent& data) {
  // Holds one connection for the whole merge, so the read, the write and the commit belong to the
  // same transaction.
  return ex.with_connection([&](Connection& conn) -> std::expected<std::optional<SignalEvent>, DbError> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto stored = find_by_id(*tx, id);
    // Passes on a failed read or a missing event before anything has been written.
    if (!stored || !*stored) return stored;
    const SignalEvent& s = **stored;
    // A body holding only status "triaged" changes the status and writes the other values back as
    // read. An empty text counts as given and replaces the old one. The nullable body and plan_id
    // use a conditional instead of value_or, so they can remain NULL when neither side has a
    // value.
    auto updated = fetch_optional<SignalEvent>(
        *tx,
        "UPDATE signal_events SET title = ?, body = ?, metadata_json = ?, severity = ?, status = ?, plan_id = ?,"
        " updated_at = " ZQ_SQL_NOW_MS " WHERE id = ? RETURNING " SIGNAL_EVENT_COLUMNS,
        data.title.value_or(s.title), data.body ? data.body : s.body, data.metadata_json.value_or(s.metadata_json),
        data.severity.value_or(s.severity), data.status.value_or(s.status), data.plan_id ? data.plan_id : s.plan_id,
        id);
    if (!updated) return updated;
    // The updated row is returned only once the commit has succeeded; otherwise the caller would
    // get values that were not saved.
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return updated;
  });
}

// An unknown id is not an error; it gives 0.
std::expected<std::int64_t, DbError> SignalEvent::delete_(Executor ex, std::string_view id) {
  return execute(ex, "DELETE FROM signal_events WHERE id = ?", id);
}

}  // namespace zq::db::models
