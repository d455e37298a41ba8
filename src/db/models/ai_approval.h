// The assistants' approval queue (table `ai_approval_queue`): requests an
// assistant files for the user, their answers, and the queries. Nothing here
// holds a process or wakes a waiter; the requester reads the row again.
// Records are plain values; the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

struct CreateApproval {
  std::string assistant_id;
  std::optional<std::string> execution_id{};
  std::string action_type;  // "user_question" for a question to the user
  std::string action_summary;
  std::optional<std::string> action_detail{};
  std::optional<std::string> editable_content{};
  std::optional<std::string> expires_at{};  // stored as written, never compared with the clock
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateApproval";
};
BOOST_DESCRIBE_STRUCT(CreateApproval, (),
                      (assistant_id, execution_id, action_type, action_summary, action_detail, editable_content,
                       expires_at))

struct AiApprovalResponse {
  std::string status;  // written as it comes; the table's check is the only validation
  std::optional<std::string> edited_content{};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "AiApprovalResponse";
};
BOOST_DESCRIBE_STRUCT(AiApprovalResponse, (), (status, edited_content))

struct AiApproval {
  std::string id;
  std::string assistant_id;
  std::optional<std::string> execution_id;
  std::string action_type;
  std::string action_summary;
  std::optional<std::string> action_detail;
  std::optional<std::string> editable_content;
  std::optional<std::string> edited_content;
  std::string status;  // "pending", "approved", "rejected" or "expired"
  std::optional<std::string> expires_at;
  std::optional<std::string> responded_at;
  std::string created_at;
  std::string updated_at;

  // Inserted "pending", the absent fields null.
  static std::expected<AiApproval, DbError> create(Executor ex, const CreateApproval& data);
  // Every assistant's pending requests, oldest first.
  static std::expected<std::vector<AiApproval>, DbError> find_pending(Executor ex);
  // One assistant's requests in every status, newest first.
  static std::expected<std::vector<AiApproval>, DbError> find_by_assistant(Executor ex,
                                                                           std::string_view assistant_id);
  static std::expected<std::optional<AiApproval>, DbError> find_by_id(Executor ex, std::string_view id);
  // Answers the request only while it is pending, in one statement, so the
  // first of racing answers wins; none for no pending row of that id.
  static std::expected<std::optional<AiApproval>, DbError> respond(Executor ex, std::string_view id,
                                                                   const AiApprovalResponse& answer);
};
BOOST_DESCRIBE_STRUCT(AiApproval, (),
                      (id, assistant_id, execution_id, action_type, action_summary, action_detail, editable_content,
                       edited_content, status, expires_at, responded_at, created_at, updated_at))

}  // namespace zq::db::models
