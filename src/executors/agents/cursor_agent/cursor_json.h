// One line of the Cursor agent's stream-JSON output, tagged by "type"
// wherever it stands in the object; a tag given as a number picks the
// variant by position, and any other tag text (or a position past the named
// variants) reads as Unknown. Every record also reads from a positional
// array, the tag first, optional members left off its end. Read only:
//   json::from_json<CursorJson>(line)
// Plain values.
#pragma once

#include "executors/agents/cursor_agent/tool_call.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::executors::agents::cursor_agent {

namespace cursor_content {
struct Text {
  std::string text;
};
BOOST_DESCRIBE_STRUCT(Text, (), (text))
enum class Tag { text };
BOOST_DESCRIBE_ENUM(Tag, text)
}  // namespace cursor_content

// Only text items exist: any other type fails the item, and with it the line.
struct CursorContentItem : std::variant<cursor_content::Text> {
  using variant::variant;
  using json_tag_type = cursor_content::Tag;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr bool json_reads_array = true;
};

struct CursorMessage {
  std::string role;
  std::vector<CursorContentItem> content;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorMessage";

  // Every item's text, joined without a separator; nothing when that is empty.
  std::optional<std::string> concat_text() const;
};
BOOST_DESCRIBE_STRUCT(CursorMessage, (), (role, content))

namespace cursor_json {
struct System {
  std::optional<std::string> subtype;
  std::optional<std::string> apiKeySource;
  std::optional<std::string> cwd;
  std::optional<std::string> session_id;
  std::optional<std::string> model;
  std::optional<std::string> permissionMode;
  static constexpr std::array json_optional_keys{std::string_view("subtype"), std::string_view("apiKeySource"),
      std::string_view("cwd"), std::string_view("session_id"), std::string_view("model"),
      std::string_view("permissionMode")};
};
struct User {
  CursorMessage message;
  std::optional<std::string> session_id;
  static constexpr std::array json_optional_keys{std::string_view("session_id")};
};
struct Assistant {
  CursorMessage message;
  std::optional<std::string> session_id;
  static constexpr std::array json_optional_keys{std::string_view("session_id")};
};
struct Thinking {
  std::optional<std::string> subtype;
  std::optional<std::string> text;
  std::optional<std::string> session_id;
  static constexpr std::array json_optional_keys{std::string_view("subtype"), std::string_view("text"),
      std::string_view("session_id")};
};
struct ToolCall {
  std::optional<std::string> subtype;  // "started", "completed"
  std::optional<std::string> call_id;
  CursorToolCall tool_call;
  std::optional<std::string> session_id;
  static constexpr std::array json_optional_keys{std::string_view("subtype"), std::string_view("call_id"),
      std::string_view("session_id")};
};
struct Result {
  std::optional<std::string> subtype;
  std::optional<bool> is_error;
  std::optional<std::uint64_t> duration_ms;
  std::optional<utils::json::Value> result;
  std::optional<std::string> session_id;
  static constexpr std::array json_optional_keys{std::string_view("subtype"), std::string_view("is_error"),
      std::string_view("duration_ms"), std::string_view("result"), std::string_view("session_id")};
};
struct Unknown {};
BOOST_DESCRIBE_STRUCT(System, (), (subtype, apiKeySource, cwd, session_id, model, permissionMode))
BOOST_DESCRIBE_STRUCT(User, (), (message, session_id))
BOOST_DESCRIBE_STRUCT(Assistant, (), (message, session_id))
BOOST_DESCRIBE_STRUCT(Thinking, (), (subtype, text, session_id))
BOOST_DESCRIBE_STRUCT(ToolCall, (), (subtype, call_id, tool_call, session_id))
BOOST_DESCRIBE_STRUCT(Result, (), (subtype, is_error, duration_ms, result, session_id))
BOOST_DESCRIBE_STRUCT(Unknown, (), ())

enum class Tag { system, user, assistant, thinking, tool_call, result, unknown };
BOOST_DESCRIBE_ENUM(Tag, system, user, assistant, thinking, tool_call, result, unknown)
}  // namespace cursor_json

struct CursorJson : std::variant<cursor_json::System, cursor_json::User, cursor_json::Assistant,
                                 cursor_json::Thinking, cursor_json::ToolCall, cursor_json::Result,
                                 cursor_json::Unknown> {
  using variant::variant;
  using json_tag_type = cursor_json::Tag;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr bool json_reads_array = true;
  static constexpr std::size_t json_other_index = 6;

  // The session id of a user, assistant, thinking, tool-call or result line;
  // never a system line's.
  std::optional<std::string> extract_session_id() const;
};

}  // namespace zq::executors::agents::cursor_agent
