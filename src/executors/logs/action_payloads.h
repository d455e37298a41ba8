// The small records a tool-use action carries: the changes made to one file,
// the items of an agent's to-do list, the result of a generic tool call and
// the outcome of a shell command, with their stored JSON form (tags first,
// absent values as null). Plain values; thread-safe to share read-only.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "utils/json/value.h"

namespace zq::executors::logs {

namespace file_change {
struct Write {
  std::string content;
  bool operator==(const Write&) const = default;
};
struct Delete {
  bool operator==(const Delete&) const = default;
};
struct Rename {
  std::string new_path;
  bool operator==(const Rename&) const = default;
};
// `has_line_numbers`: whether the hunk headers give positions in the file
// (the agent's own patch) or only within a replaced snippet.
struct Edit {
  std::string unified_diff;
  bool has_line_numbers = false;
  bool operator==(const Edit&) const = default;
};
BOOST_DESCRIBE_STRUCT(Write, (), (content))
BOOST_DESCRIBE_STRUCT(Delete, (), ())
BOOST_DESCRIBE_STRUCT(Rename, (), (new_path))
BOOST_DESCRIBE_STRUCT(Edit, (), (unified_diff, has_line_numbers))

enum class Tag { write, delete_, rename, edit };
BOOST_DESCRIBE_ENUM(Tag, write, delete_, rename, edit)
}  // namespace file_change

struct FileChange : std::variant<file_change::Write, file_change::Delete, file_change::Rename, file_change::Edit> {
  using variant::variant;
  using json_tag_type = file_change::Tag;
  static constexpr std::string_view json_tag_key = "action";
};

struct TodoItem {
  std::string content;
  std::string status;  // as the agent reports it: no fixed set
  std::optional<std::string> priority;
  bool operator==(const TodoItem&) const = default;
};
BOOST_DESCRIBE_STRUCT(TodoItem, (), (content, status, priority))

namespace result_type {
struct Markdown {
  bool operator==(const Markdown&) const = default;
};
struct Json {
  bool operator==(const Json&) const = default;
};
BOOST_DESCRIBE_STRUCT(Markdown, (), ())
BOOST_DESCRIBE_STRUCT(Json, (), ())

enum class Tag { markdown, json };
BOOST_DESCRIBE_ENUM(Tag, markdown, json)
}  // namespace result_type

// How a tool result's value is shown; an object of its own ({"type": "json"}).
struct ToolResultValueType : std::variant<result_type::Markdown, result_type::Json> {
  using variant::variant;
  using json_tag_type = result_type::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

// For markdown the value is a JSON string of markdown text; for json the
// structured result itself.
struct ToolResult {
  ToolResultValueType type_;
  utils::json::Value value;

  static ToolResult markdown(std::string text);
  bool operator==(const ToolResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolResult, (), (type_, value))

namespace exit_status {
struct ExitCode {
  std::int32_t code = 0;
  bool operator==(const ExitCode&) const = default;
};
// Only success or failure is known.
struct Success {
  bool success = false;
  bool operator==(const Success&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExitCode, (), (code))
BOOST_DESCRIBE_STRUCT(Success, (), (success))

enum class Tag { exit_code, success };
BOOST_DESCRIBE_ENUM(Tag, exit_code, success)
}  // namespace exit_status

struct CommandExitStatus : std::variant<exit_status::ExitCode, exit_status::Success> {
  using variant::variant;
  using json_tag_type = exit_status::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

struct CommandRunResult {
  std::optional<CommandExitStatus> exit_status;
  std::optional<std::string> output;
  bool operator==(const CommandRunResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(CommandRunResult, (), (exit_status, output))

}  // namespace zq::executors::logs
