// Typed readings of the protocol records an AcpEvent carries, limited to the
// keys the normalizer uses: content blocks, tool calls and their updates,
// plans, available commands and permission requests. Each is read from the
// event's JSON on demand with the house's strict rules (unknown keys ignored;
// a wrong type, a repeated key or an unknown kind or status fails). Plain
// values; thread-safe to share read-only.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executors/agents/acp/event.h"
#include "utils/json/value.h"

namespace zq::executors::agents::acp {

enum class ToolKind { read, edit, delete_, move, search, execute, think, fetch, switch_mode, other };
BOOST_DESCRIBE_ENUM(ToolKind, read, edit, delete_, move, search, execute, think, fetch, switch_mode, other)

enum class ToolCallStatus { pending, in_progress, completed, failed };
BOOST_DESCRIBE_ENUM(ToolCallStatus, pending, in_progress, completed, failed)

enum class PlanEntryPriority { high, medium, low };
BOOST_DESCRIBE_ENUM(PlanEntryPriority, high, medium, low)

enum class PlanEntryStatus { pending, in_progress, completed };
BOOST_DESCRIBE_ENUM(PlanEntryStatus, pending, in_progress, completed)

// Tagged by "type"; only "text" blocks carry text the normalizer shows.
struct ContentBlock {
  std::string type_;
  std::optional<std::string> text;

  // The text of a "text" block; nothing for any other block.
  const std::string* text_of_text_block() const { return type_ == "text" && text ? &*text : nullptr; }
};
BOOST_DESCRIBE_STRUCT(ContentBlock, (), (type_, text))

namespace tool_content {
struct Content {
  ContentBlock content;
};
struct Diff {
  std::string path;
  std::optional<std::string> oldText;
  std::string newText;
};
struct Terminal {};
BOOST_DESCRIBE_STRUCT(Content, (), (content))
BOOST_DESCRIBE_STRUCT(Diff, (), (path, oldText, newText))
BOOST_DESCRIBE_STRUCT(Terminal, (), ())

enum class Tag { content, diff, terminal };
BOOST_DESCRIBE_ENUM(Tag, content, diff, terminal)
}  // namespace tool_content

struct ToolCallContent : std::variant<tool_content::Content, tool_content::Diff, tool_content::Terminal> {
  using variant::variant;
  using json_tag_type = tool_content::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

struct ToolCallLocation {
  std::string path;
};
BOOST_DESCRIBE_STRUCT(ToolCallLocation, (), (path))

// A tool call as announced; the protocol's defaults fill the keys it leaves out.
struct ToolCall {
  std::string toolCallId;
  std::string title;
  ToolKind kind = ToolKind::other;
  ToolCallStatus status = ToolCallStatus::pending;
  std::vector<ToolCallContent> content;
  std::vector<ToolCallLocation> locations;
  std::optional<utils::json::Value> rawInput;
  std::optional<utils::json::Value> rawOutput;

  static constexpr std::array json_optional_keys{std::string_view("kind"), std::string_view("status"),
                                                 std::string_view("content"), std::string_view("locations")};
};
BOOST_DESCRIBE_STRUCT(ToolCall, (), (toolCallId, title, kind, status, content, locations, rawInput, rawOutput))

// The fields of an earlier tool call that changed.
struct ToolCallUpdate {
  std::string toolCallId;
  std::optional<std::string> title;
  std::optional<ToolKind> kind;
  std::optional<ToolCallStatus> status;
  std::optional<std::vector<ToolCallContent>> content;
  std::optional<std::vector<ToolCallLocation>> locations;
  std::optional<utils::json::Value> rawInput;
  std::optional<utils::json::Value> rawOutput;

  // The whole tool call with the defaults for what the update leaves out;
  // nothing without a title.
  std::optional<ToolCall> into_tool_call() const;
};
BOOST_DESCRIBE_STRUCT(ToolCallUpdate, (), (toolCallId, title, kind, status, content, locations, rawInput, rawOutput))

struct PlanEntry {
  std::string content;
  PlanEntryPriority priority = PlanEntryPriority::medium;
  PlanEntryStatus status = PlanEntryStatus::pending;
};
BOOST_DESCRIBE_STRUCT(PlanEntry, (), (content, priority, status))

struct Plan {
  std::vector<PlanEntry> entries;
};
BOOST_DESCRIBE_STRUCT(Plan, (), (entries))

struct AvailableCommand {
  std::string name;
};
BOOST_DESCRIBE_STRUCT(AvailableCommand, (), (name))

struct PermissionRequest {
  ToolCallUpdate toolCall;
};
BOOST_DESCRIBE_STRUCT(PermissionRequest, (), (toolCall))

// The reading of an event's record as one of the records above; nothing when
// it does not read. Defined for the records above.
template <class T>
std::optional<T> read_protocol_record(const ProtocolRecord& record);


}  // namespace zq::executors::agents::acp
