#include "db/models/yunxiao_monitor_config.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "db/transaction.h"

namespace zq::db::models {

#define YUNXIAO_CONFIG_COLUMNS                                                                                  \
  "id, project_id, integration_type, organization_id, access_token, space_id, sprint_id, scan_enabled,"         \
  " scan_interval_secs, target_status, default_executor, writeback_enabled, created_at, updated_at"

// Rows made in the same millisecond keep their insertion order.
#define YUNXIAO_CONFIG_NEWEST_FIRST " ORDER BY created_at DESC, rowid DESC"

std::string yunxiao_config_error_text(const YunxiaoConfigError& e) {
  if (const auto* db = std::get_if<DbError>(&e)) return db->message();
  return std::get<utils::CredentialError>(e).message();
}

YunxiaoMonitorConfig YunxiaoMonitorConfig::from_row(Row& r) {
  YunxiaoMonitorConfig c;
  c.id = r.get<utils::Uuid>(0);
  c.project_id = r.get<std::optional<utils::Uuid>>(1);
  c.integration_type = r.get<std::string>(2);
  c.organization_id = r.get<std::string>(3);
  std::string stored_token = r.get<std::string>(4);
  // A token written in the clear (before encryption, or by hand) is used as
  // it is; the next update stores it encrypted.
  auto clear = utils::decrypt(stored_token);
  c.access_token = clear ? std::move(*clear) : std::move(stored_token);
  c.space_id = r.get<std::string>(5);
  c.sprint_id = r.get<std::optional<std::string>>(6);
  c.scan_enabled = r.get<bool>(7);
  c.scan_interval_secs = r.get<std::int64_t>(8);
  c.target_status = r.get<std::string>(9);
  c.default_executor = r.get<std::optional<std::string>>(10);
  c.writeback_enabled = r.get<bool>(11);
  c.created_at = r.get<utils::Timestamp>(12);
  c.updated_at = r.get<utils::Timestamp>(13);
  return c;
}

std::expected<std::vector<YunxiaoMonitorConfig>, DbError> YunxiaoMonitorConfig::find_all(Executor ex) {
  return fetch_all<YunxiaoMonitorConfig>(
      ex, "SELECT " YUNXIAO_CONFIG_COLUMNS " FROM yunxiao_monitor_configs" YUNXIAO_CONFIG_NEWEST_FIRST);
}

std::expected<std::vector<YunxiaoMonitorConfig>, DbError> YunxiaoMonitorConfig::find_all_global(Executor ex) {
  return fetch_all<YunxiaoMonitorConfig>(ex, "SELECT " YUNXIAO_CONFIG_COLUMNS
                                             " FROM yunxiao_monitor_configs WHERE project_id IS NULL"
                                             YUNXIAO_CONFIG_NEWEST_FIRST);
}

std::expected<std::optional<YunxiaoMonitorConfig>, DbError> YunxiaoMonitorConfig::find_by_id(Executor ex,
                                                                                             const utils::Uuid& id) {
  return fetch_optional<YunxiaoMonitorConfig>(
      ex, "SELECT " YUNXIAO_CONFIG_COLUMNS " FROM yunxiao_monitor_configs WHERE id = ?", id);
}

std::expected<std::optional<YunxiaoMonitorConfig>, DbError> YunxiaoMonitorConfig::find_by_project_id(
    Executor ex, const utils::Uuid& project_id) {
  return fetch_optional<YunxiaoMonitorConfig>(
      ex, "SELECT " YUNXIAO_CONFIG_COLUMNS " FROM yunxiao_monitor_configs WHERE project_id = ?", project_id);
}

std::expected<std::optional<YunxiaoMonitorConfig>, DbError> YunxiaoMonitorConfig::find_global_by_type(
    Executor ex, std::string_view integration_type) {
  return fetch_optional<YunxiaoMonitorConfig>(ex,
                                              "SELECT " YUNXIAO_CONFIG_COLUMNS
                                              " FROM yunxiao_monitor_configs WHERE project_id IS NULL"
                                              " AND integration_type = ? LIMIT 1",
                                              integration_type);
}

std::expected<std::int64_t, DbError> YunxiaoMonitorConfig::count_global_by_type(Executor ex,
                                                                               std::string_view integration_type) {
  return fetch_one<std::int64_t>(
      ex, "SELECT count(*) FROM yunxiao_monitor_configs WHERE project_id IS NULL AND integration_type = ?",
      integration_type);
}

std::expected<YunxiaoMonitorConfig, YunxiaoConfigError> YunxiaoMonitorConfig::create(
    Executor ex, const CreateYunxiaoMonitorConfig& data) {
  auto token = utils::encrypt(data.access_token);
  if (!token) return std::unexpected(token.error());
  auto created = fetch_one<YunxiaoMonitorConfig>(
      ex,
      "INSERT INTO yunxiao_monitor_configs (id, project_id, integration_type, organization_id, access_token,"
      " space_id, sprint_id, scan_enabled, scan_interval_secs, target_status, default_executor, writeback_enabled)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING " YUNXIAO_CONFIG_COLUMNS,
      utils::Uuid::new_v4(), data.project_id, data.integration_type, data.organization_id, *token, data.space_id,
      data.sprint_id, data.scan_enabled, data.scan_interval_secs, data.target_status, data.default_executor,
      data.writeback_enabled);
  if (!created) return std::unexpected(created.error());
  return std::move(*created);
}

namespace {

std::optional<std::string> yunxiao_config_merged(const utils::json::TriState<std::string>& given,
                                                 const std::optional<std::string>& stored) {
  if (given.is_absent()) return stored;
  return given.as_optional();
}

}  // namespace

std::expected<YunxiaoMonitorConfig, YunxiaoConfigError> YunxiaoMonitorConfig::update(
    Executor ex, const utils::Uuid& id, const UpdateYunxiaoMonitorConfig& data) {
  return ex.with_connection([&](Connection& conn) -> std::expected<YunxiaoMonitorConfig, YunxiaoConfigError> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto stored = find_by_id(*tx, id);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(DbError::row_not_found());
    const YunxiaoMonitorConfig& s = **stored;
    auto token = utils::encrypt(data.access_token.value_or(s.access_token));
    if (!token) return std::unexpected(token.error());
    auto updated = fetch_one<YunxiaoMonitorConfig>(
        *tx,
        "UPDATE yunxiao_monitor_configs SET organization_id = ?, access_token = ?, space_id = ?, sprint_id = ?,"
        " scan_enabled = ?, scan_interval_secs = ?, target_status = ?, default_executor = ?,"
        " writeback_enabled = ?, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ? RETURNING " YUNXIAO_CONFIG_COLUMNS,
        data.organization_id.value_or(s.organization_id), *token, data.space_id.value_or(s.space_id),
        yunxiao_config_merged(data.sprint_id, s.sprint_id), data.scan_enabled.value_or(s.scan_enabled),
        data.scan_interval_secs.value_or(s.scan_interval_secs), data.target_status.value_or(s.target_status),
        yunxiao_config_merged(data.default_executor, s.default_executor),
        data.writeback_enabled.value_or(s.writeback_enabled), id);
    if (!updated) return std::unexpected(updated.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return std::move(*updated);
  });
}

std::expected<void, DbError> YunxiaoMonitorConfig::set_scan_enabled(Executor ex, const utils::Uuid& id,
                                                                    bool enabled) {
  auto done = execute(ex,
                      "UPDATE yunxiao_monitor_configs SET scan_enabled = ?, updated_at = " ZQ_SQL_NOW_MS
                      " WHERE id = ?",
                      enabled, id);
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<std::int64_t, DbError> YunxiaoMonitorConfig::delete_(Executor ex, const utils::Uuid& id) {
  return execute(ex, "DELETE FROM yunxiao_monitor_configs WHERE id = ?", id);
}

}  // namespace zq::db::models
