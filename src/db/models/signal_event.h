// Signal events (table `signal_events`): one occurrence a signal monitor
// found or a client recorded, with its severity, handling status and the
// execution plan made for it. The stored row, its creation and update bodies
// and the queries of the table. Severities and statuses are plain text: only
// the table's checks limit them, exactly (no case folding). Records are plain
// values; the queries hold no state.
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

// Optional fields stay absent here; `SignalEvent::create` applies the defaults.
struct CreateSignalEvent {
  std::string monitor_id;
  std::string event_type;
  std::string source_ref;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> metadata_json;
  std::optional<std::string> severity;
  std::optional<std::string> status;
  std::optional<std::string> plan_id;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateSignalEvent";
};
BOOST_DESCRIBE_STRUCT(CreateSignalEvent, (),
                      (monitor_id, event_type, source_ref, title, body, metadata_json, severity, status, plan_id))

// Absent and null both keep the stored value, so nothing can be cleared.
struct UpdateSignalEvent {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> metadata_json;
  std::optional<std::string> severity;
  std::optional<std::string> status;
  std::optional<std::string> plan_id;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateSignalEvent";
};
BOOST_DESCRIBE_STRUCT(UpdateSignalEvent, (), (title, body, metadata_json, severity, status, plan_id))

struct SignalEvent {
  std::string id;
  std::string monitor_id;
  std::string event_type;
  std::string source_ref;  // not unique: the scanner's key for items seen before
  std::string title;
  std::optional<std::string> body;
  std::string metadata_json;  // JSON text, written as a string
  std::string severity;       // "info", "low", "medium", "high" or "critical"
  std::string status;         // "new", "triaged", "planned", "executing", "resolved" or "ignored"
  std::optional<std::string> plan_id;
  std::string created_at;
  std::string updated_at;

  static std::expected<std::optional<SignalEvent>, DbError> find_by_id(Executor ex, std::string_view id);
  // Every status, newest first.
  static std::expected<std::vector<SignalEvent>, DbError> find_by_monitor(Executor ex, std::string_view monitor_id);
  // Every monitor, newest first.
  static std::expected<std::vector<SignalEvent>, DbError> find_by_status(Executor ex, std::string_view status);
  static std::expected<SignalEvent, DbError> create(Executor ex, const CreateSignalEvent& data);
  // Merges the body over the stored event and moves `updated_at`, reading and
  // writing in one transaction; none (and nothing written) when there is no
  // such event.
  static std::expected<std::optional<SignalEvent>, DbError> update(Executor ex, std::string_view id,
                                                                   const UpdateSignalEvent& data);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(SignalEvent, (),
                      (id, monitor_id, event_type, source_ref, title, body, metadata_json, severity, status, plan_id,
                       created_at, updated_at))

}  // namespace zq::db::models
