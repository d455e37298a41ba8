// Scheduled jobs (table `cron_jobs`): the stored row, its insert and update
// bodies and every query of the table. Kinds, values and timestamps are text
// as stored; nothing here checks them beyond the table's own checks. Records
// are plain values; the queries hold no state.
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

// Optional fields stay absent here; `CronJob::create` applies the defaults.
struct CreateCronJob {
  std::string name;
  std::optional<std::string> description;
  std::string schedule_kind;
  std::string schedule_value;
  std::string handler_kind;
  std::optional<std::string> payload_json;
  std::optional<bool> enabled;
  std::optional<std::int64_t> max_retries;
  std::optional<std::string> next_run_at;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateCronJob";
};
BOOST_DESCRIBE_STRUCT(CreateCronJob, (),
                      (name, description, schedule_kind, schedule_value, handler_kind, payload_json, enabled,
                       max_retries, next_run_at))

// Absent and null both keep the stored value, so nothing can be cleared; the
// handler kind is fixed at creation.
struct UpdateCronJob {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> schedule_kind;
  std::optional<std::string> schedule_value;
  std::optional<std::string> payload_json;
  std::optional<bool> enabled;
  std::optional<std::int64_t> max_retries;
  std::optional<std::string> next_run_at;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateCronJob";
};
BOOST_DESCRIBE_STRUCT(UpdateCronJob, (),
                      (name, description, schedule_kind, schedule_value, payload_json, enabled, max_retries,
                       next_run_at))

struct CronJob {
  std::string id;
  std::string name;
  std::string description;
  std::string schedule_kind;   // "at", "every" or "cron"
  std::string schedule_value;  // read by the cron service, per kind
  std::string handler_kind;
  std::string payload_json;
  bool enabled = true;
  std::optional<std::string> last_run_at;
  std::optional<std::string> next_run_at;  // null: never due
  std::int64_t run_count = 0;
  std::int64_t max_retries = 0;
  std::string created_at;
  std::string updated_at;

  // Newest first, disabled jobs included.
  static std::expected<std::vector<CronJob>, DbError> find_all(Executor ex);
  static std::expected<std::optional<CronJob>, DbError> find_by_id(Executor ex, std::string_view id);
  // Newest first.
  static std::expected<std::vector<CronJob>, DbError> find_by_handler(Executor ex, std::string_view handler_kind);
  // Enabled jobs due at or before `now`, earliest first. Times are compared as
  // instants, whatever offset each is written with; a `next_run_at` that is
  // no time is never due.
  static std::expected<std::vector<CronJob>, DbError> find_due_jobs(Executor ex, std::string_view now);
  // The earliest `next_run_at` of the enabled jobs as stored, by the same
  // comparison; none when no job is scheduled.
  static std::expected<std::optional<std::string>, DbError> earliest_next_run(Executor ex);
  static std::expected<CronJob, DbError> create(Executor ex, const CreateCronJob& data);
  // Merges the body over the stored job and moves `updated_at`; none (and
  // nothing written) when there is no such job.
  static std::expected<std::optional<CronJob>, DbError> update(Executor ex, std::string_view id,
                                                               const UpdateCronJob& data);
  // One scheduled run done: its tick time, the next due time (none: never due
  // again) and one more run.
  static std::expected<void, DbError> mark_run(Executor ex, std::string_view id, std::string_view last_run_at,
                                               const std::optional<std::string>& next_run_at);
  // Rows deleted (0 or 1); the job's run logs go with it.
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(CronJob, (),
                      (id, name, description, schedule_kind, schedule_value, handler_kind, payload_json, enabled,
                       last_run_at, next_run_at, run_count, max_retries, created_at, updated_at))

}  // namespace zq::db::models
