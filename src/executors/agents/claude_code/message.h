// Message bodies of Claude Code's assistant and user lines and of the
// message_start event, their content (a list of items or one string) and the
// content items: text, thinking, a tool call, a tool result. Every member is
// written, absent ones as null. Plain values.
#pragma once

#include "executors/agents/claude_code/tool_data.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zq::executors::agents::claude_code {

namespace content_item {

struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
BOOST_DESCRIBE_STRUCT(Text, (), (text))

// A complete block's `signature` is dropped; signatures arrive as deltas.
struct Thinking {
  std::string thinking;
  bool operator==(const Thinking&) const = default;
};
BOOST_DESCRIBE_STRUCT(Thinking, (), (thinking))

// Every key but `type` and `id` belongs to the tool call.
struct ToolUse {
  std::string id;
  ClaudeToolData tool_data;

  static constexpr std::array json_flatten{std::string_view("tool_data")};
  bool operator==(const ToolUse&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolUse, (), (id, tool_data))

struct ToolResult {
  std::string tool_use_id;       // the `id` of the call it answers
  utils::json::Value content;    // as it arrived, null included; required
  std::optional<bool> is_error;

  bool operator==(const ToolResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolResult, (), (tool_use_id, content, is_error))

enum class Type { text, thinking, tool_use, tool_result };
BOOST_DESCRIBE_ENUM(Type, text, thinking, tool_use, tool_result)

}  // namespace content_item

// Tagged by "type"; no other type is accepted.
struct ClaudeContentItem
    : std::variant<content_item::Text, content_item::Thinking, content_item::ToolUse, content_item::ToolResult> {
  using variant::variant;
  using Text = content_item::Text;
  using Thinking = content_item::Thinking;
  using ToolUse = content_item::ToolUse;
  using ToolResult = content_item::ToolResult;
  using json_tag_type = content_item::Type;
  static constexpr std::string_view json_tag_key = "type";
};

// An array of items (Items) or one string (Text); an array with any item that
// does not read is no content at all.
struct ClaudeMessageContent : std::variant<std::vector<ClaudeContentItem>, std::string> {
  using variant::variant;
  using Items = std::vector<ClaudeContentItem>;
  using Text = std::string;
};

// Other keys, `usage` among them, are dropped.
struct ClaudeMessage {
  std::optional<std::string> id;
  std::optional<std::string> type_;
  std::string role;
  std::optional<std::string> model;
  ClaudeMessageContent content;
  std::optional<std::string> stop_reason;

  bool operator==(const ClaudeMessage&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClaudeMessage, (), (id, type_, role, model, content, stop_reason))

// One text block of a tool result's content; read as a list, which fails as
// a whole when one element has no string `text`.
struct ClaudeToolResultTextItem {
  std::string text;
  bool operator==(const ClaudeToolResultTextItem&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClaudeToolResultTextItem, (), (text))

}  // namespace zq::executors::agents::claude_code

template <>
struct zq::utils::json::Codec<zq::executors::agents::claude_code::ClaudeMessageContent> {
  using ClaudeMessageContent = zq::executors::agents::claude_code::ClaudeMessageContent;
  static void write(Writer& w, const ClaudeMessageContent& c);
  static ClaudeMessageContent read(const Node& n, ReadContext& ctx);
};
