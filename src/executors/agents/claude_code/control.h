// The control protocol spoken with Claude Code over its standard input and
// output: requests and answers the system writes (SDKControlRequest,
// ControlResponseMessage, the user's Message), the requests Claude Code sends
// (ControlRequestType) and the peer's own reading of an output line
// (CLIMessage). Absent optional members are left out when written. Plain
// values.
#pragma once

#include "executors/agents/claude_code/permission.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::executors::agents::claude_code {

namespace sdk_request {

// `hooks`: the hook callbacks to register.
struct Initialize {
  std::optional<utils::json::Value> hooks;
  static constexpr bool json_skip_absent = true;
  bool operator==(const Initialize&) const = default;
};
BOOST_DESCRIBE_STRUCT(Initialize, (), (hooks))

struct SetPermissionMode {
  PermissionMode mode = PermissionMode::default_;
  bool operator==(const SetPermissionMode&) const = default;
};
BOOST_DESCRIBE_STRUCT(SetPermissionMode, (), (mode))

struct Interrupt {
  bool operator==(const Interrupt&) const = default;
};
BOOST_DESCRIBE_STRUCT(Interrupt, (), ())

enum class Subtype { initialize, set_permission_mode, interrupt };
BOOST_DESCRIBE_ENUM(Subtype, initialize, set_permission_mode, interrupt)

}  // namespace sdk_request

// What the system asks of Claude Code, tagged by "subtype".
struct SDKControlRequestType
    : std::variant<sdk_request::Initialize, sdk_request::SetPermissionMode, sdk_request::Interrupt> {
  using variant::variant;
  using Initialize = sdk_request::Initialize;
  using SetPermissionMode = sdk_request::SetPermissionMode;
  using Interrupt = sdk_request::Interrupt;
  using json_tag_type = sdk_request::Subtype;
  static constexpr std::string_view json_tag_key = "subtype";
};

struct SDKControlRequest {
  std::string type_ = "control_request";
  std::string request_id;  // a fresh lower-case hyphenated v4 UUID
  SDKControlRequestType request;

  // Draws a new request id for every request.
  static SDKControlRequest make(SDKControlRequestType request);
};
BOOST_DESCRIBE_STRUCT(SDKControlRequest, (), (type_, request_id, request))

namespace control_response {

struct Success {
  std::string request_id;  // of the request answered
  std::optional<utils::json::Value> response;
  static constexpr bool json_skip_absent = true;
  bool operator==(const Success&) const = default;
};
BOOST_DESCRIBE_STRUCT(Success, (), (request_id, response))

struct Error {
  std::string request_id;
  std::optional<std::string> error;
  static constexpr bool json_skip_absent = true;
  bool operator==(const Error&) const = default;
};
BOOST_DESCRIBE_STRUCT(Error, (), (request_id, error))

enum class Subtype { success, error };
BOOST_DESCRIBE_ENUM(Subtype, success, error)

}  // namespace control_response

// An answer to a control request, tagged by "subtype"; written by the system
// and read from Claude Code.
struct ControlResponseType : std::variant<control_response::Success, control_response::Error> {
  using variant::variant;
  using Success = control_response::Success;
  using Error = control_response::Error;
  using json_tag_type = control_response::Subtype;
  static constexpr std::string_view json_tag_key = "subtype";
};

struct ControlResponseMessage {
  std::string type_ = "control_response";
  ControlResponseType response;

  static ControlResponseMessage make(ControlResponseType response);
};
BOOST_DESCRIBE_STRUCT(ControlResponseMessage, (), (type_, response))

// The prompt, always one plain string.
struct ClaudeUserMessage {
  std::string role = "user";
  std::string content;
};
BOOST_DESCRIBE_STRUCT(ClaudeUserMessage, (), (role, content))

// The user's message to Claude Code's standard input.
struct Message {
  std::string type_ = "user";
  ClaudeUserMessage message;

  static Message new_user(std::string prompt);
};
BOOST_DESCRIBE_STRUCT(Message, (), (type_, message))

namespace control_request {

struct CanUseTool {
  std::string tool_name;
  utils::json::Value input;  // as Claude Code would run the tool; required
  std::optional<std::vector<PermissionUpdate>> permission_suggestions;
  std::optional<std::string> blocked_paths;
  std::optional<std::string> tool_use_id;
  static constexpr bool json_skip_absent = true;
  bool operator==(const CanUseTool&) const = default;
};
BOOST_DESCRIBE_STRUCT(CanUseTool, (), (tool_name, input, permission_suggestions, blocked_paths, tool_use_id))

struct HookCallback {
  std::string callback_id;  // one registered with "initialize"
  utils::json::Value input;
  std::optional<std::string> tool_use_id;
  static constexpr bool json_skip_absent = true;
  bool operator==(const HookCallback&) const = default;
};
BOOST_DESCRIBE_STRUCT(HookCallback, (), (callback_id, input, tool_use_id))

enum class Subtype { can_use_tool, hook_callback };
BOOST_DESCRIBE_ENUM(Subtype, can_use_tool, hook_callback)

}  // namespace control_request

// What Claude Code asks of the system, tagged by "subtype".
struct ControlRequestType : std::variant<control_request::CanUseTool, control_request::HookCallback> {
  using variant::variant;
  using CanUseTool = control_request::CanUseTool;
  using HookCallback = control_request::HookCallback;
  using json_tag_type = control_request::Subtype;
  static constexpr std::string_view json_tag_key = "subtype";
};

// The keys of the three control lines of Claude Code's output, shared by the
// peer's reading (CLIMessage) and the log's (ClaudeJson).
struct ControlRequestLine {
  std::string request_id;
  ControlRequestType request;
  bool operator==(const ControlRequestLine&) const = default;
};
BOOST_DESCRIBE_STRUCT(ControlRequestLine, (), (request_id, request))

struct ControlResponseLine {
  ControlResponseType response;
  bool operator==(const ControlResponseLine&) const = default;
};
BOOST_DESCRIBE_STRUCT(ControlResponseLine, (), (response))

// Claude Code withdraws its request `request_id`.
struct ControlCancelRequestLine {
  std::string request_id;
  bool operator==(const ControlCancelRequestLine&) const = default;
};
BOOST_DESCRIBE_STRUCT(ControlCancelRequestLine, (), (request_id))

namespace cli_message {

// Every key of the line but `type`, as one object.
struct Result {
  utils::json::Value rest;
  bool operator==(const Result&) const = default;
};

// The whole line, whatever JSON value it is.
struct Other {
  utils::json::Value line;
  bool operator==(const Other&) const = default;
};

}  // namespace cli_message

// One line of Claude Code's output as the control peer sees it: a control
// line, the end of the run, or anything else (a control line that does not
// fit its record included). Only text that is no JSON fails to read.
struct CLIMessage : std::variant<ControlRequestLine, ControlResponseLine, ControlCancelRequestLine,
                                 cli_message::Result, cli_message::Other> {
  using variant::variant;
  using ControlRequest = ControlRequestLine;
  using ControlResponse = ControlResponseLine;
  using ControlCancelRequest = ControlCancelRequestLine;
  using Result = cli_message::Result;
  using Other = cli_message::Other;
};

}  // namespace zq::executors::agents::claude_code

template <>
struct zq::utils::json::Codec<zq::executors::agents::claude_code::CLIMessage> {
  using CLIMessage = zq::executors::agents::claude_code::CLIMessage;
  static CLIMessage read(const Node& n, ReadContext& ctx);
};
