// The AI interaction log (table `ai_interaction_logs`): the stored event, the
// insert form every writer supplies, the list filter, the summary counts and
// their queries. The category, direction and status sets live only in the
// table's CHECK constraints; texts pass through unchecked. Records are plain
// values; the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/row.h"

namespace zq::db::models {

// What a writer supplies: the columns but `id` and `created_at`. An absent
// `status` is stored as "ok", an absent `metadata` as "{}".
struct CreateAiInteractionLog {
  std::optional<std::string> session_id{};
  std::optional<std::string> execution_process_id{};
  std::optional<std::string> task_id{};
  std::optional<std::string> project_id{};
  std::optional<std::string> assistant_id{};
  std::string event_category;
  std::string event_type;
  std::optional<std::string> event_subtype{};
  std::optional<std::string> direction{};
  std::optional<std::string> status{};
  std::optional<std::int64_t> duration_ms{};
  std::optional<std::string> input_data{};
  std::optional<std::string> output_data{};
  std::optional<std::string> metadata{};  // JSON text
  std::optional<std::string> error_message{};
  std::optional<std::string> trace_id{};
  std::optional<std::string> parent_event_id{};

  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateAiInteractionLog";
  bool operator==(const CreateAiInteractionLog&) const = default;
};
BOOST_DESCRIBE_STRUCT(CreateAiInteractionLog, (),
                      (session_id, execution_process_id, task_id, project_id, assistant_id, event_category,
                       event_type, event_subtype, direction, status, duration_ms, input_data, output_data, metadata,
                       error_message, trace_id, parent_event_id))

// The list's filter. A filter given with an empty value matches the empty
// text; limit and offset go to the database unchanged.
struct AiLogQuery {
  std::optional<std::string> task_id{};
  std::optional<std::string> session_id{};
  std::optional<std::string> project_id{};
  std::optional<std::string> execution_process_id{};
  std::optional<std::string> event_category{};
  std::optional<std::string> event_type{};
  std::optional<std::string> status{};
  std::optional<std::string> trace_id{};
  std::optional<std::string> from_date{};
  std::optional<std::string> to_date{};
  std::int64_t limit = 200;
  std::int64_t offset = 0;

  static constexpr std::array json_optional_keys = {std::string_view("limit"), std::string_view("offset")};
};
BOOST_DESCRIBE_STRUCT(AiLogQuery, (),
                      (task_id, session_id, project_id, execution_process_id, event_category, event_type, status,
                       trace_id, from_date, to_date, limit, offset))

// Counts over the whole table or one task's rows; the categories "agent",
// "session" and "gateway" count only in the total.
struct AiLogStats {
  std::int64_t total_count = 0;
  std::int64_t hook_count = 0;
  std::int64_t prompt_count = 0;
  std::int64_t tool_call_count = 0;
  std::int64_t skill_count = 0;
  std::int64_t message_count = 0;
  std::int64_t error_count = 0;
  std::optional<double> avg_duration_ms;  // absent when no row in scope has a duration
};
BOOST_DESCRIBE_STRUCT(AiLogStats, (),
                      (total_count, hook_count, prompt_count, tool_call_count, skill_count, message_count,
                       error_count, avg_duration_ms))

struct AiInteractionLog {
  std::string id;  // 32 lower-case hex digits, from the table default
  std::optional<std::string> session_id;
  std::optional<std::string> execution_process_id;
  std::optional<std::string> task_id;
  std::optional<std::string> project_id;
  std::optional<std::string> assistant_id;
  std::string event_category;
  std::string event_type;
  std::optional<std::string> event_subtype;
  std::optional<std::string> direction;
  std::string status;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> input_data;
  std::optional<std::string> output_data;
  std::string metadata;  // JSON text, written as a string
  std::optional<std::string> error_message;
  std::optional<std::string> trace_id;
  std::optional<std::string> parent_event_id;
  std::string created_at;  // as stored: "2026-02-21 10:00:00.123", UTC

  static AiInteractionLog from_row(Row& r);

  // The stored row, with its id and time.
  static std::expected<AiInteractionLog, DbError> create(Executor ex, const CreateAiInteractionLog& data);
  // All in one transaction on one connection of `ex`, or none; the first
  // failure is returned. An empty list touches nothing.
  static std::expected<std::uint64_t, DbError> create_batch(Executor ex,
                                                            std::span<const CreateAiInteractionLog> records);
  // One page, newest first.
  static std::expected<std::vector<AiInteractionLog>, DbError> list(Executor ex, const AiLogQuery& query);
  // Oldest first; an unknown trace gives none.
  static std::expected<std::vector<AiInteractionLog>, DbError> find_by_trace(Executor ex, const std::string& trace_id);
  static std::expected<AiLogStats, DbError> stats(Executor ex, const std::optional<std::string>& task_id);
  // Rows whose `created_at` sorts before `before` as text; how many went.
  static std::expected<std::uint64_t, DbError> delete_before(Executor ex, const std::string& before);
};
BOOST_DESCRIBE_STRUCT(AiInteractionLog, (),
                      (id, session_id, execution_process_id, task_id, project_id, assistant_id, event_category,
                       event_type, event_subtype, direction, status, duration_ms, input_data, output_data, metadata,
                       error_message, trace_id, parent_event_id, created_at))

}  // namespace zq::db::models
