// Assistant runs (table `ai_assistant_executions`): the stored row, its
// insert form and their queries. Trigger types and statuses are plain text,
// held to their sets by the table's checks alone. Records are plain values;
// the queries hold no state.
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
#include "utils/process/process_identity.h"

namespace zq::db::models {

// Built in code, never read from a request.
struct CreateExecution {
  std::string assistant_id;
  std::string trigger_type;  // "manual", "scheduled" or "chat"
  std::optional<std::string> cron_job_id{};
  std::optional<std::string> prompt_used{};
};

struct AiAssistantExecution {
  std::string id;
  std::string assistant_id;
  std::optional<std::string> cron_job_id;  // no reference: outlives its job
  std::string trigger_type;
  std::string status;  // "pending", "running", "completed", "failed" or "cancelled"
  std::optional<std::string> prompt_used;
  std::optional<std::string> result_json;
  std::optional<std::int64_t> tokens_used;
  std::optional<std::string> tools_called;
  std::optional<std::string> error_message;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::string created_at;
  std::string updated_at;

  // Inserted "running" with `started_at` now.
  static std::expected<AiAssistantExecution, DbError> create(Executor ex, const CreateExecution& data);
  // Newest first, at most `limit`.
  static std::expected<std::vector<AiAssistantExecution>, DbError> find_by_assistant(Executor ex,
                                                                                     std::string_view assistant_id,
                                                                                     std::int64_t limit);
  // Closes the run: the five values (null where absent), `finished_at` and
  // `updated_at` now. No row is no error.
  static std::expected<void, DbError> finish(Executor ex, std::string_view id, std::string_view status,
                                             const std::optional<std::string>& result_json,
                                             const std::optional<std::string>& error_message,
                                             std::optional<std::int64_t> tokens_used,
                                             const std::optional<std::string>& tools_called);
  static std::expected<void, DbError> update_status(Executor ex, std::string_view id, std::string_view status);

  // The agent's process group while the execution runs, so that the next
  // start can end what a killed backend left (table
  // `ai_assistant_execution_groups`).
  static std::expected<void, DbError> record_group(Executor ex, std::string_view id,
                                                   const utils::GroupIdentity& identity);
  static std::expected<void, DbError> forget_group(Executor ex, std::string_view id);
  // The executions still "pending" or "running", each with its recorded group.
  struct Unfinished {
    std::string id;
    std::optional<utils::GroupIdentity> group;
  };
  static std::expected<std::vector<Unfinished>, DbError> find_unfinished(Executor ex);
};
BOOST_DESCRIBE_STRUCT(AiAssistantExecution, (),
                      (id, assistant_id, cron_job_id, trigger_type, status, prompt_used, result_json, tokens_used,
                       tools_called, error_message, started_at, finished_at, created_at, updated_at))

}  // namespace zq::db::models
