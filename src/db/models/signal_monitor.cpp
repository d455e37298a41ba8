#include "db/models/signal_monitor.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "db/transaction.h"

namespace zq::db::models {

#define SIGNAL_MONITOR_COLUMNS                                                                                 \
  "id, project_id, monitor_type, name, config_json, cron_job_id, auto_plan, auto_execute,"                     \
  " classification_rules_json, enabled, last_scan_at, created_at, updated_at"

// Monitors made in the same millisecond keep their insertion order.
#define SIGNAL_MONITOR_NEWEST_FIRST " ORDER BY created_at DESC, rowid DESC"

std::expected<std::optional<SignalMonitor>, DbError> SignalMonitor::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<SignalMonitor>(ex, "SELECT " SIGNAL_MONITOR_COLUMNS " FROM signal_monitors WHERE id = ?", id);
}

std::expected<std::vector<SignalMonitor>, DbError> SignalMonitor::find_by_project(Executor ex,
                                                                                  std::string_view project_id) {
  return fetch_all<SignalMonitor>(
      ex, "SELECT " SIGNAL_MONITOR_COLUMNS " FROM signal_monitors WHERE project_id = ?" SIGNAL_MONITOR_NEWEST_FIRST,
      project_id);
}

std::expected<std::vector<SignalMonitor>, DbError> SignalMonitor::find_enabled(Executor ex) {
  return fetch_all<SignalMonitor>(
      ex, "SELECT " SIGNAL_MONITOR_COLUMNS " FROM signal_monitors WHERE enabled = 1" SIGNAL_MONITOR_NEWEST_FIRST);
}

std::expected<SignalMonitor, DbError> SignalMonitor::create(Executor ex, const CreateSignalMonitor& data) {
  return fetch_one<SignalMonitor>(
      ex,
      "INSERT INTO signal_monitors (project_id, monitor_type, name, config_json, cron_job_id, auto_plan,"
      " auto_execute, classification_rules_json, enabled) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " RETURNING " SIGNAL_MONITOR_COLUMNS,
      data.project_id, data.monitor_type, data.name, data.config_json.value_or("{}"), data.cron_job_id,
      data.auto_plan.value_or(false), data.auto_execute.value_or(false),
      data.classification_rules_json.value_or("{}"), data.enabled.value_or(true));
}

std::expected<std::optional<SignalMonitor>, DbError> SignalMonitor::update(Executor ex, std::string_view id,
                                                                           const UpdateSignalMonitor& data) {
  return ex.with_connection([&](Connection& conn) -> std::expected<std::optional<SignalMonitor>, DbError> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto stored = find_by_id(*tx, id);
    if (!stored || !*stored) return stored;
    const SignalMonitor& s = **stored;
    auto updated = fetch_optional<SignalMonitor>(
        *tx,
        "UPDATE signal_monitors SET name = ?, monitor_type = ?, config_json = ?, cron_job_id = ?, auto_plan = ?,"
        " auto_execute = ?, classification_rules_json = ?, enabled = ?, last_scan_at = ?,"
        " updated_at = " ZQ_SQL_NOW_MS " WHERE id = ? RETURNING " SIGNAL_MONITOR_COLUMNS,
        data.name.value_or(s.name), data.monitor_type.value_or(s.monitor_type),
        data.config_json.value_or(s.config_json), data.cron_job_id ? data.cron_job_id : s.cron_job_id,
        data.auto_plan.value_or(s.auto_plan), data.auto_execute.value_or(s.auto_execute),
        data.classification_rules_json.value_or(s.classification_rules_json), data.enabled.value_or(s.enabled),
        data.last_scan_at ? data.last_scan_at : s.last_scan_at, id);
    if (!updated) return updated;
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return updated;
  });
}

std::expected<std::int64_t, DbError> SignalMonitor::delete_(Executor ex, std::string_view id) {
  return execute(ex, "DELETE FROM signal_monitors WHERE id = ?", id);
}

}  // namespace zq::db::models
