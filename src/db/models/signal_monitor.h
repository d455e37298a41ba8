// Signal monitors (table `signal_monitors`): an outside source watched for a
// project, with its type, configuration and classification rules as stored
// text. The stored row, its creation and update bodies and the queries of the
// table. Project and scheduled-job ids are opaque text with no key behind
// them. Records are plain values; the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

// Optional fields stay absent here; `SignalMonitor::create` applies the defaults.
struct CreateSignalMonitor {
  std::string project_id;
  std::string monitor_type;
  std::string name;
  std::optional<std::string> config_json;
  std::optional<std::string> cron_job_id;
  std::optional<bool> auto_plan;
  std::optional<bool> auto_execute;
  std::optional<std::string> classification_rules_json;
  std::optional<bool> enabled;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateSignalMonitor";
};
BOOST_DESCRIBE_STRUCT(CreateSignalMonitor, (),
                      (project_id, monitor_type, name, config_json, cron_job_id, auto_plan, auto_execute,
                       classification_rules_json, enabled))

// Absent and null both keep the stored value, so nothing can be cleared.
struct UpdateSignalMonitor {
  std::optional<std::string> name;
  std::optional<std::string> monitor_type;
  std::optional<std::string> config_json;
  std::optional<std::string> cron_job_id;
  std::optional<bool> auto_plan;
  std::optional<bool> auto_execute;
  std::optional<std::string> classification_rules_json;
  std::optional<bool> enabled;
  std::optional<std::string> last_scan_at;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateSignalMonitor";
};
BOOST_DESCRIBE_STRUCT(UpdateSignalMonitor, (),
                      (name, monitor_type, config_json, cron_job_id, auto_plan, auto_execute,
                       classification_rules_json, enabled, last_scan_at))

struct SignalMonitor {
  std::string id;
  std::string project_id;
  std::string monitor_type;  // free text; the scanner calls the tool "scan_" + it
  std::string name;
  std::string config_json;   // JSON text, written as a string
  std::optional<std::string> cron_job_id;
  bool auto_plan = false;     // stored flags; nothing acts on them
  bool auto_execute = false;
  std::string classification_rules_json;
  bool enabled = true;
  std::optional<std::string> last_scan_at;
  std::string created_at;
  std::string updated_at;

  static std::expected<std::optional<SignalMonitor>, DbError> find_by_id(Executor ex, std::string_view id);
  // Enabled or not, newest first.
  static std::expected<std::vector<SignalMonitor>, DbError> find_by_project(Executor ex,
                                                                            std::string_view project_id);
  // The enabled monitors of every project, newest first.
  static std::expected<std::vector<SignalMonitor>, DbError> find_enabled(Executor ex);
  static std::expected<SignalMonitor, DbError> create(Executor ex, const CreateSignalMonitor& data);
  // Merges the body over the stored monitor and moves `updated_at`, reading
  // and writing in one transaction so that a concurrent update is not
  // overwritten with stale values; none (and nothing written) when there is
  // no such monitor.
  static std::expected<std::optional<SignalMonitor>, DbError> update(Executor ex, std::string_view id,
                                                                     const UpdateSignalMonitor& data);
  // Rows deleted (0 or 1); the monitor's events go with it.
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(SignalMonitor, (),
                      (id, project_id, monitor_type, name, config_json, cron_job_id, auto_plan, auto_execute,
                       classification_rules_json, enabled, last_scan_at, created_at, updated_at))

}  // namespace zq::db::models
