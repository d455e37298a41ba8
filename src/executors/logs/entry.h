// The normalized conversation entry that every agent's output becomes: its
// kind with the kind's fields, the status of a tool call and the token-usage
// report, with their stored JSON form (tags first, absent values as null but
// for the two optional token counts, which are left out). Plain values;
// thread-safe to share read-only.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "executors/logs/action_type.h"
#include "utils/json/value.h"
#include "utils/values/approvals.h"
#include "utils/values/time.h"

namespace zq::executors::logs {

namespace tool_status {
// Issued with no outcome yet; also where a call returns once approved.
struct Created {
  bool operator==(const Created&) const = default;
};
struct Success {
  bool operator==(const Success&) const = default;
};
struct Failed {
  bool operator==(const Failed&) const = default;
};
struct Denied {
  std::optional<std::string> reason;
  bool operator==(const Denied&) const = default;
};
struct PendingApproval {
  std::string approval_id;
  utils::Timestamp requested_at;
  utils::Timestamp timeout_at;
  bool operator==(const PendingApproval&) const = default;
};
struct TimedOut {
  bool operator==(const TimedOut&) const = default;
};
BOOST_DESCRIBE_STRUCT(Created, (), ())
BOOST_DESCRIBE_STRUCT(Success, (), ())
BOOST_DESCRIBE_STRUCT(Failed, (), ())
BOOST_DESCRIBE_STRUCT(Denied, (), (reason))
BOOST_DESCRIBE_STRUCT(PendingApproval, (), (approval_id, requested_at, timeout_at))
BOOST_DESCRIBE_STRUCT(TimedOut, (), ())

enum class Tag { created, success, failed, denied, pending_approval, timed_out };
BOOST_DESCRIBE_ENUM(Tag, created, success, failed, denied, pending_approval, timed_out)
}  // namespace tool_status

struct ToolStatus : std::variant<tool_status::Created, tool_status::Success, tool_status::Failed,
                                 tool_status::Denied, tool_status::PendingApproval, tool_status::TimedOut> {
  using variant::variant;
  using json_tag_type = tool_status::Tag;
  static constexpr std::string_view json_tag_key = "status";

  // The status a tool call takes on the user's answer; nothing while it is
  // still pending. Approved is `Created` (the call goes on), not `Success`.
  static std::optional<ToolStatus> from_approval_status(const utils::ApprovalStatus& status);
};

namespace entry_error {
struct SetupRequired {
  bool operator==(const SetupRequired&) const = default;
};
struct Other {
  bool operator==(const Other&) const = default;
};
BOOST_DESCRIBE_STRUCT(SetupRequired, (), ())
BOOST_DESCRIBE_STRUCT(Other, (), ())

enum class Tag { setup_required, other };
BOOST_DESCRIBE_ENUM(Tag, setup_required, other)
}  // namespace entry_error

struct NormalizedEntryError : std::variant<entry_error::SetupRequired, entry_error::Other> {
  using variant::variant;
  using json_tag_type = entry_error::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

// Written beside "type": "token_usage_info", not as an object of its own.
struct TokenUsageInfo {
  std::uint32_t total_tokens = 0;
  std::uint32_t model_context_window = 0;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;

  static constexpr std::array json_skip_absent_keys{std::string_view("input_tokens"),
                                                    std::string_view("output_tokens")};
  bool operator==(const TokenUsageInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(TokenUsageInfo, (), (total_tokens, model_context_window, input_tokens, output_tokens))

namespace entry_type {
struct UserMessage {
  bool operator==(const UserMessage&) const = default;
};
// Feedback of the user tied to the denied tool it names.
struct UserFeedback {
  std::string denied_tool;
  bool operator==(const UserFeedback&) const = default;
};
struct AssistantMessage {
  bool operator==(const AssistantMessage&) const = default;
};
struct ToolUse {
  std::string tool_name;
  ActionType action_type;
  ToolStatus status;
  bool operator==(const ToolUse&) const = default;
};
struct SystemMessage {
  bool operator==(const SystemMessage&) const = default;
};
struct ErrorMessage {
  NormalizedEntryError error_type;
  bool operator==(const ErrorMessage&) const = default;
};
struct Thinking {
  bool operator==(const Thinking&) const = default;
};
struct Loading {
  bool operator==(const Loading&) const = default;
};
struct NextAction {
  bool failed = false;
  std::uint64_t execution_processes = 0;
  bool needs_setup = false;
  std::optional<std::string> last_error_type;
  bool operator==(const NextAction&) const = default;
};
BOOST_DESCRIBE_STRUCT(UserMessage, (), ())
BOOST_DESCRIBE_STRUCT(UserFeedback, (), (denied_tool))
BOOST_DESCRIBE_STRUCT(AssistantMessage, (), ())
BOOST_DESCRIBE_STRUCT(ToolUse, (), (tool_name, action_type, status))
BOOST_DESCRIBE_STRUCT(SystemMessage, (), ())
BOOST_DESCRIBE_STRUCT(ErrorMessage, (), (error_type))
BOOST_DESCRIBE_STRUCT(Thinking, (), ())
BOOST_DESCRIBE_STRUCT(Loading, (), ())
BOOST_DESCRIBE_STRUCT(NextAction, (), (failed, execution_processes, needs_setup, last_error_type))

enum class Tag {
  user_message,
  user_feedback,
  assistant_message,
  tool_use,
  system_message,
  error_message,
  thinking,
  loading,
  next_action,
  token_usage_info
};
BOOST_DESCRIBE_ENUM(Tag, user_message, user_feedback, assistant_message, tool_use, system_message, error_message,
                    thinking, loading, next_action, token_usage_info)
}  // namespace entry_type

struct NormalizedEntryType
    : std::variant<entry_type::UserMessage, entry_type::UserFeedback, entry_type::AssistantMessage,
                   entry_type::ToolUse, entry_type::SystemMessage, entry_type::ErrorMessage, entry_type::Thinking,
                   entry_type::Loading, entry_type::NextAction, TokenUsageInfo> {
  using variant::variant;
  using json_tag_type = entry_type::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

struct NormalizedEntry {
  std::optional<std::string> timestamp;  // carried as the producer gave it
  NormalizedEntryType entry_type;
  std::string content;
  std::optional<utils::json::Value> metadata;

  // A copy with the tool call's status replaced; nothing when the entry is
  // not a tool use.
  std::optional<NormalizedEntry> with_tool_status(ToolStatus status) const;

  bool operator==(const NormalizedEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(NormalizedEntry, (), (timestamp, entry_type, content, metadata))

}  // namespace zq::executors::logs
