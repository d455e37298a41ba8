// The history of cron job runs (table `cron_run_logs`): one row per run,
// opened "running" and closed with the handler's outcome, the newest
// kKeptRuns of each job kept. Rows go with their job. Records are plain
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

struct CronRunLog {
  // The runs each job keeps (and its history shows): a job due every few
  // seconds would otherwise add thousands of rows a day for ever.
  static constexpr std::int64_t kKeptRuns = 100;

  std::string id;
  std::string job_id;
  std::string started_at;
  std::optional<std::string> finished_at;
  std::string status;  // "running", "ok", "error" or "timeout"
  std::optional<std::string> result_json;
  std::optional<std::string> error_message;
  std::string created_at;

  // Fails on the foreign key when the job is gone.
  static std::expected<CronRunLog, DbError> create_running(Executor ex, std::string_view job_id,
                                                           std::string_view started_at);
  // An id that matches no row changes nothing.
  static std::expected<void, DbError> finish(Executor ex, std::string_view id, std::string_view status,
                                             std::string_view finished_at,
                                             const std::optional<std::string>& result_json,
                                             const std::optional<std::string>& error_message);
  // Deletes the job's runs older than its newest kKeptRuns.
  static std::expected<void, DbError> prune(Executor ex, std::string_view job_id);
  // Closes every run still "running" as an error with `message`: at start-up,
  // what a stopped process left open. The rows closed.
  static std::expected<std::int64_t, DbError> close_running(Executor ex, std::string_view finished_at,
                                                            std::string_view message);
  // Newest first, at most `limit`.
  static std::expected<std::vector<CronRunLog>, DbError> find_by_job_id(Executor ex, std::string_view job_id,
                                                                        std::int64_t limit);
};
BOOST_DESCRIBE_STRUCT(CronRunLog, (),
                      (id, job_id, started_at, finished_at, status, result_json, error_message, created_at))

}  // namespace zq::db::models
