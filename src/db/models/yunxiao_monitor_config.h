// Work-item integration configurations (table `yunxiao_monitor_configs`):
// the organization, space and access token through which a project (or, with
// no project, every project of one integration type) reaches an outside
// work-item service. The token is encrypted with the credential store on
// every write and decrypted on every read; a stored value that does not
// decrypt is taken as the token in the clear. The record has no JSON, stream
// or fmt form, so it can never be written or logged whole. Records are plain
// values; the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/row.h"
#include "utils/crypto/credential_store.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

// The reader applies the defaults; null is refused but for `project_id`,
// `sprint_id` and `default_executor`.
struct CreateYunxiaoMonitorConfig {
  std::optional<utils::Uuid> project_id;  // none: the global configuration of its type
  std::string integration_type = "yunxiao";
  std::string organization_id;
  std::string access_token;
  std::string space_id;
  std::optional<std::string> sprint_id;
  bool scan_enabled = false;
  std::int64_t scan_interval_secs = 300;
  std::string target_status = "AI编码";
  std::optional<std::string> default_executor;
  bool writeback_enabled = true;
  static constexpr std::array json_optional_keys{
      std::string_view("integration_type"), std::string_view("scan_enabled"),
      std::string_view("scan_interval_secs"), std::string_view("target_status"),
      std::string_view("writeback_enabled")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateYunxiaoMonitorConfig";
};
BOOST_DESCRIBE_STRUCT(CreateYunxiaoMonitorConfig, (),
                      (project_id, integration_type, organization_id, access_token, space_id, sprint_id,
                       scan_enabled, scan_interval_secs, target_status, default_executor, writeback_enabled))

// Absent and null keep the stored value, but `sprint_id` and
// `default_executor`, which null clears.
struct UpdateYunxiaoMonitorConfig {
  std::optional<std::string> organization_id;
  std::optional<std::string> access_token;
  std::optional<std::string> space_id;
  utils::json::TriState<std::string> sprint_id;
  std::optional<bool> scan_enabled;
  std::optional<std::int64_t> scan_interval_secs;
  std::optional<std::string> target_status;
  utils::json::TriState<std::string> default_executor;
  std::optional<bool> writeback_enabled;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateYunxiaoMonitorConfig";
};
BOOST_DESCRIBE_STRUCT(UpdateYunxiaoMonitorConfig, (),
                      (organization_id, access_token, space_id, sprint_id, scan_enabled, scan_interval_secs,
                       target_status, default_executor, writeback_enabled))

// What an operation that encrypts the token can fail with.
using YunxiaoConfigError = std::variant<DbError, utils::CredentialError>;

// The text of either error.
std::string yunxiao_config_error_text(const YunxiaoConfigError& e);

struct YunxiaoMonitorConfig {
  utils::Uuid id;
  std::optional<utils::Uuid> project_id;  // none: global
  std::string integration_type;
  std::string organization_id;
  std::string access_token;  // in the clear; never leaves but as the service's token header
  std::string space_id;
  std::optional<std::string> sprint_id;  // stored and shown only
  bool scan_enabled = false;             // stored and shown only
  std::int64_t scan_interval_secs = 300;  // stored and shown only
  std::string target_status;              // stored and shown only
  std::optional<std::string> default_executor;  // stored and shown only
  bool writeback_enabled = true;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  static YunxiaoMonitorConfig from_row(Row& r);

  // Newest first.
  static std::expected<std::vector<YunxiaoMonitorConfig>, DbError> find_all(Executor ex);
  static std::expected<std::vector<YunxiaoMonitorConfig>, DbError> find_all_global(Executor ex);
  static std::expected<std::optional<YunxiaoMonitorConfig>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  // The project's own row; a global one never stands in for it.
  static std::expected<std::optional<YunxiaoMonitorConfig>, DbError> find_by_project_id(Executor ex,
                                                                                        const utils::Uuid& project_id);
  // One global row of exactly that type (case counts), whichever comes first.
  static std::expected<std::optional<YunxiaoMonitorConfig>, DbError> find_global_by_type(
      Executor ex, std::string_view integration_type);
  static std::expected<std::int64_t, DbError> count_global_by_type(Executor ex, std::string_view integration_type);
  // A second row of one project fails on the unique `project_id`.
  static std::expected<YunxiaoMonitorConfig, YunxiaoConfigError> create(Executor ex,
                                                                        const CreateYunxiaoMonitorConfig& data);
  // Merges the form over the stored row, reading and writing in one
  // transaction; RowNotFound (and nothing written) for an unknown id.
  static std::expected<YunxiaoMonitorConfig, YunxiaoConfigError> update(Executor ex, const utils::Uuid& id,
                                                                        const UpdateYunxiaoMonitorConfig& data);
  // An unknown id is no error.
  static std::expected<void, DbError> set_scan_enabled(Executor ex, const utils::Uuid& id, bool enabled);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, const utils::Uuid& id);
};

}  // namespace zq::db::models
