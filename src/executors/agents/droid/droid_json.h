// One line of Droid's stream-JSON output: an event tagged by a "type" text
// wherever it stands in the object (no catch-all: another tag does not
// read), or the error-log record Droid may print instead. Both also read
// from a positional array (the event's tag first, never a tool result).
// Read only, each line parsed once:
//   DroidJson::read(node), DroidErrorLog::read(node)
// Plain values.
#pragma once

#include "executors/agents/droid/tool_data.h"
#include "utils/json/node.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::executors::agents::droid {

namespace droid_json {
struct System {
  std::optional<std::string> subtype;
  std::string session_id;
  std::optional<std::string> cwd;
  std::optional<std::vector<std::string>> tools;
  std::optional<std::string> model;
};
struct Message {
  std::string role;
  std::string id;
  std::string text;
  std::uint64_t timestamp = 0;
  std::string session_id;
};
struct ToolCall {
  std::string id;
  std::string messageId;
  std::string toolId;
  std::string toolName;
  utils::json::Node parameters;  // kept as read, for the tool's own reader
  std::uint64_t timestamp = 0;
  std::string session_id;
};
// Every member not named here is the payload.
struct ToolResult {
  std::optional<std::string> id;
  std::string messageId;
  std::string toolId;
  bool isError = false;
  std::uint64_t timestamp = 0;
  std::string session_id;
  ToolResultPayload payload;
  static constexpr std::array json_flatten{std::string_view("payload")};
};
// Carries no session id; a "session_id" member is ignored.
struct Error {
  std::string source;
  std::string message;
  std::uint64_t timestamp = 0;
};
struct Completion {
  std::string finalText;
  std::optional<std::uint32_t> numTurns;
  std::optional<std::uint64_t> durationMs;
  std::optional<std::uint64_t> timestamp;
  std::string session_id;
};
BOOST_DESCRIBE_STRUCT(System, (), (subtype, session_id, cwd, tools, model))
BOOST_DESCRIBE_STRUCT(Message, (), (role, id, text, timestamp, session_id))
BOOST_DESCRIBE_STRUCT(ToolCall, (), (id, messageId, toolId, toolName, parameters, timestamp, session_id))
BOOST_DESCRIBE_STRUCT(ToolResult, (), (id, messageId, toolId, isError, timestamp, session_id, payload))
BOOST_DESCRIBE_STRUCT(Error, (), (source, message, timestamp))
BOOST_DESCRIBE_STRUCT(Completion, (), (finalText, numTurns, durationMs, timestamp, session_id))

enum class Tag { system, message, tool_call, tool_result, error, completion };
BOOST_DESCRIBE_ENUM(Tag, system, message, tool_call, tool_result, error, completion)
}  // namespace droid_json

struct DroidJson : std::variant<droid_json::System, droid_json::Message, droid_json::ToolCall,
                                droid_json::ToolResult, droid_json::Error, droid_json::Completion> {
  using variant::variant;
  using json_tag_type = droid_json::Tag;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr bool json_reads_array = true;

  // The tag must be a text (never a position).
  static std::expected<DroidJson, utils::json::ReadError> read(const utils::json::Node& line);

  // The id of a message, tool call, tool result or completion; never a system
  // event's.
  std::optional<std::string_view> session_id() const;
};

struct DroidErrorDetail {
  std::optional<std::string> name;
  std::string message;
  std::optional<std::string> stack;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "DroidErrorDetail";
};
BOOST_DESCRIBE_STRUCT(DroidErrorDetail, (), (name, message, stack))

// Any object holding "level" and an "error" with a "message", whatever the level.
struct DroidErrorLog {
  std::string level;
  DroidErrorDetail error;
  std::optional<std::string> path;
  std::optional<utils::json::Value> tags;
  std::optional<std::string> msg;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "DroidErrorLog";

  static std::expected<DroidErrorLog, utils::json::ReadError> read(const utils::json::Node& line) {
    return utils::json::from_node<DroidErrorLog>(line);
  }
};
BOOST_DESCRIBE_STRUCT(DroidErrorLog, (), (level, error, path, tags, msg))

}  // namespace zq::executors::agents::droid
