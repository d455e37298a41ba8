// One stream-JSON line of Claude Code's or Amp's output, or an
// "approval_response" line the system writes into the log itself. Tagged by
// "type"; an object that none of the typed variants reads (a known type of
// another shape included) is kept whole as Unknown, so only text that is no
// JSON object fails to read. Written with "type" first and every member, an
// absent one as null; Unknown writes exactly its kept entries.
//   read:   json::from_json<ClaudeJson>(line)
//   write:  json::to_json(line) (compact text), json::to_ordered_json(line)
// Plain values.
#pragma once

#include "executors/agents/claude_code/control.h"
#include "executors/agents/claude_code/message.h"
#include "executors/agents/claude_code/stream_event.h"
#include "executors/agents/claude_code/tool_data.h"
#include "executors/agents/claude_code/usage.h"
#include "utils/json/record.h"
#include "utils/json/value.h"
#include "utils/values/approvals.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::executors::agents::claude_code {

// A plugin announced by the session-start line.
struct ClaudePlugin {
  std::string name;
  std::string path;
  bool operator==(const ClaudePlugin&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClaudePlugin, (), (name, path))

namespace claude_json {

// Session start ("init"), status and notices: an API call retried
// ("api_retry": attempt, max_retries, retry_delay_ms, error_status, error),
// a notification (its text). The notices' members are kept as they came and
// written only when present.
struct System {
  std::optional<std::string> subtype;
  std::optional<std::string> session_id;
  std::optional<std::string> cwd;
  std::optional<std::vector<utils::json::Value>> tools;
  std::optional<std::string> model;
  std::optional<std::string> apiKeySource;
  std::optional<std::string> status;
  std::vector<std::string> slash_commands;
  std::vector<ClaudePlugin> plugins;
  std::vector<std::string> agents;
  std::optional<utils::json::Value> attempt;
  std::optional<utils::json::Value> max_retries;
  std::optional<utils::json::Value> retry_delay_ms;
  std::optional<utils::json::Value> error_status;
  std::optional<utils::json::Value> error;
  std::optional<utils::json::Value> text;

  static constexpr std::array json_optional_keys{std::string_view("slash_commands"), std::string_view("plugins"),
                                                 std::string_view("agents")};
  static constexpr std::array json_skip_absent_keys{
      std::string_view("attempt"),     std::string_view("max_retries"), std::string_view("retry_delay_ms"),
      std::string_view("error_status"), std::string_view("error"),      std::string_view("text")};
  bool operator==(const System&) const = default;
};
BOOST_DESCRIBE_STRUCT(System, (),
                      (subtype, session_id, cwd, tools, model, apiKeySource, status, slash_commands, plugins, agents,
                       attempt, max_retries, retry_delay_ms, error_status, error, text))

// A message the program made itself in place of the model's answer carries
// `error` ("authentication_failed" when it is not signed in) and, in later
// versions, `is_api_error_message`; both are written only when present.
struct Assistant {
  ClaudeMessage message;
  std::optional<std::string> session_id;
  std::optional<std::string> uuid;  // the message id
  std::optional<utils::json::Value> error;
  std::optional<bool> is_api_error_message;

  static constexpr std::array json_skip_absent_keys{std::string_view("error"),
                                                    std::string_view("is_api_error_message")};
  bool operator==(const Assistant&) const = default;
};
BOOST_DESCRIBE_STRUCT(Assistant, (), (message, session_id, uuid, error, is_api_error_message))

// Tool results and replayed user input as well.
struct User {
  ClaudeMessage message;
  std::optional<std::string> session_id;
  std::optional<std::string> uuid;
  bool isSynthetic = false;
  bool isReplay = false;

  static constexpr std::array json_optional_keys{std::string_view("isSynthetic"), std::string_view("isReplay")};
  bool operator==(const User&) const = default;
};
BOOST_DESCRIBE_STRUCT(User, (), (message, session_id, uuid, isSynthetic, isReplay))

// A tool call at the top level of a line; every key but `type`, `tool_name`
// and `session_id` belongs to the tool call.
struct ToolUse {
  std::string tool_name;
  ClaudeToolData tool_data;
  std::optional<std::string> session_id;

  static constexpr std::array json_flatten{std::string_view("tool_data")};
  bool operator==(const ToolUse&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolUse, (), (tool_name, tool_data, session_id))

struct ToolResult {
  utils::json::Value result;  // as it arrived, null included; required
  std::optional<bool> is_error;
  std::optional<std::string> session_id;
  bool operator==(const ToolResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolResult, (), (result, is_error, session_id))

struct StreamEvent {
  ClaudeStreamEvent event;
  std::optional<std::string> session_id;
  std::optional<std::string> parent_tool_use_id;
  std::optional<std::string> uuid;
  bool operator==(const StreamEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(StreamEvent, (), (event, session_id, parent_tool_use_id, uuid))

// The end of the run. Five keys are also read in camel case and always
// written in snake case.
struct Result {
  std::optional<std::string> subtype;
  std::optional<bool> is_error;
  std::optional<std::uint64_t> duration_ms;
  std::optional<utils::json::Value> result;
  std::optional<std::string> error;
  std::optional<std::uint32_t> num_turns;
  std::optional<std::string> session_id;
  std::optional<std::map<std::string, ClaudeModelUsage>> model_usage;
  std::optional<ClaudeUsage> usage;
  std::optional<utils::json::Value> api_error;  // "no_credential" when not signed in; written when present

  static constexpr std::array json_aliases{KeyAlias{"isError", "is_error"}, KeyAlias{"durationMs", "duration_ms"},
                                           KeyAlias{"numTurns", "num_turns"}, KeyAlias{"sessionId", "session_id"},
                                           KeyAlias{"modelUsage", "model_usage"}};
  static constexpr std::array json_skip_absent_keys{std::string_view("api_error")};
  bool operator==(const Result&) const = default;
};
BOOST_DESCRIBE_STRUCT(Result, (),
                      (subtype, is_error, duration_ms, result, error, num_turns, session_id, model_usage, usage,
                       api_error))

// Written by the system when a tool approval is decided.
struct ApprovalResponse {
  std::string call_id;  // the tool call the approval belongs to
  std::string tool_name;
  utils::ApprovalStatus approval_status;
  bool operator==(const ApprovalResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(ApprovalResponse, (), (call_id, tool_name, approval_status))

// The heartbeat of a running tool (every 30 s in later versions); its
// `tool_use_id` is the heartbeat's own, `parent_tool_use_id` the call's.
struct ToolProgress {
  std::optional<std::string> tool_use_id;
  std::optional<std::string> parent_tool_use_id;
  std::optional<std::string> tool_name;
  std::optional<utils::json::Value> elapsed_time_seconds;
  std::optional<std::string> session_id;
  bool operator==(const ToolProgress&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolProgress, (), (tool_use_id, parent_tool_use_id, tool_name, elapsed_time_seconds, session_id))

struct RateLimitEvent {
  std::optional<std::string> session_id;
  std::optional<utils::json::Value> rate_limit_info;
  bool operator==(const RateLimitEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(RateLimitEvent, (), (session_id, rate_limit_info))

// Every key of the object, `type` included.
struct Unknown {
  JsonEntries data;
  bool operator==(const Unknown&) const = default;
};

}  // namespace claude_json

struct ClaudeJson
    : std::variant<claude_json::System, claude_json::Assistant, claude_json::User, claude_json::ToolUse,
                   claude_json::ToolResult, claude_json::StreamEvent, claude_json::Result,
                   claude_json::ApprovalResponse, ControlRequestLine, ControlResponseLine, ControlCancelRequestLine,
                   claude_json::RateLimitEvent, claude_json::ToolProgress, claude_json::Unknown> {
  using variant::variant;
  using System = claude_json::System;
  using Assistant = claude_json::Assistant;
  using User = claude_json::User;
  using ToolUse = claude_json::ToolUse;
  using ToolResult = claude_json::ToolResult;
  using StreamEvent = claude_json::StreamEvent;
  using Result = claude_json::Result;
  using ApprovalResponse = claude_json::ApprovalResponse;
  using ControlRequest = ControlRequestLine;
  using ControlResponse = ControlResponseLine;
  using ControlCancelRequest = ControlCancelRequestLine;
  using RateLimitEvent = claude_json::RateLimitEvent;
  using ToolProgress = claude_json::ToolProgress;
  using Unknown = claude_json::Unknown;
};

}  // namespace zq::executors::agents::claude_code

template <>
struct zq::utils::json::Codec<zq::executors::agents::claude_code::ClaudeJson> {
  using ClaudeJson = zq::executors::agents::claude_code::ClaudeJson;
  static void write(Writer& w, const ClaudeJson& line);
  static ClaudeJson read(const Node& n, ReadContext& ctx);
};
