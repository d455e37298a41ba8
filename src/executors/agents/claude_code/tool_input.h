// The input records of the tools that Claude Code and Amp report, one per
// typed variant of ClaudeToolData, with the to-do and edit items inside them.
// Members stand in the order they are written, under their first key; the
// json_aliases are further keys accepted on reading (giving two of them is a
// repeat). Absent optional members are written as null. Plain values.
#pragma once

#include "utils/json/record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::executors::agents::claude_code {

using KeyAlias = std::pair<std::string_view, std::string_view>;  // {further name, key}

struct ClaudeTodoItem {
  std::optional<std::string> id;
  std::string content;
  // Plain text, not an enumeration, so a new status value does not make the call Unknown.
  std::string status;
  std::optional<std::string> priority;

  bool operator==(const ClaudeTodoItem&) const = default;
};
// Boost.Describe reports just the members named in this list. A member added to the struct must be
// added here too, at the place where it should be written.
BOOST_DESCRIBE_STRUCT(ClaudeTodoItem, (), (id, content, status, priority))

struct ClaudeEditItem {
  // Both strings may be absent, so {} is a valid item and is written with two nulls.
  std::optional<std::string> old_string;
  std::optional<std::string> new_string;

  bool operator==(const ClaudeEditItem&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClaudeEditItem, (), (old_string, new_string))

namespace tool_input {

struct TodoWrite {
  std::vector<ClaudeTodoItem> todos;
  bool operator==(const TodoWrite&) const = default;
};
BOOST_DESCRIBE_STRUCT(TodoWrite, (), (todos))

struct Task {
  // With every member optional, {} is a valid input, but a null or an array in place of the object
  // is not.
  std::optional<std::string> subagent_type;
  std::optional<std::string> description;
  std::optional<std::string> prompt;
  bool operator==(const Task&) const = default;
};
BOOST_DESCRIBE_STRUCT(Task, (), (subagent_type, description, prompt))

struct Glob {
  std::string pattern;
  std::optional<std::string> path;
  // Holds 0 to 4294967295. A larger, negative or fractional number makes the whole call Unknown
  // instead of being clipped.
  std::optional<std::uint32_t> limit;
  // filePattern fills pattern, and the call is written back with pattern. An input with both keys
  // is refused even if the values agree.
  static constexpr std::array json_aliases{KeyAlias{"filePattern", "pattern"}};
  bool operator==(const Glob&) const = default;
};
BOOST_DESCRIBE_STRUCT(Glob, (), (pattern, path, limit))

struct LS {
  std::string path;
  bool operator==(const LS&) const = default;
};
BOOST_DESCRIBE_STRUCT(LS, (), (path))

struct Read {
  std::string file_path;
  static constexpr std::array json_aliases{KeyAlias{"path", "file_path"}};
  bool operator==(const Read&) const = default;
};
BOOST_DESCRIBE_STRUCT(Read, (), (file_path))

struct Bash {
  std::string command;
  std::optional<std::string> description;
  // Three keys lead to one member: {"command_line":"ls -la"} is written back as command. Any two
  // of them together are a repeat.
  static constexpr std::array json_aliases{KeyAlias{"cmd", "command"}, KeyAlias{"command_line", "command"}};
  bool operator==(const Bash&) const = default;
};
BOOST_DESCRIBE_STRUCT(Bash, (), (command, description))

struct Grep {
  std::string pattern;
  std::optional<std::string> output_mode;
  std::optional<std::string> path;
  bool operator==(const Grep&) const = default;
};
BOOST_DESCRIBE_STRUCT(Grep, (), (pattern, output_mode, path))

struct ExitPlanMode {
  std::string plan;
  bool operator==(const ExitPlanMode&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExitPlanMode, (), (plan))

struct Edit {
  std::string file_path;
  std::optional<std::string> old_string;
  std::optional<std::string> new_string;
  // With these, path, old_str and new_str read into the same record as the longer keys, and are
  // written under the longer ones.
  static constexpr std::array json_aliases{KeyAlias{"path", "file_path"}, KeyAlias{"old_str", "old_string"},
                                           KeyAlias{"new_str", "new_string"}};
  bool operator==(const Edit&) const = default;
};
BOOST_DESCRIBE_STRUCT(Edit, (), (file_path, old_string, new_string))

struct MultiEdit {
  std::string file_path;
  // The list itself is required, while its items may be empty: [{}] holds one edit with both
  // strings absent.
  std::vector<ClaudeEditItem> edits;
  static constexpr std::array json_aliases{KeyAlias{"path", "file_path"}};
  bool operator==(const MultiEdit&) const = default;
};
BOOST_DESCRIBE_STRUCT(MultiEdit, (), (file_path, edits))

struct Write {
  std::string file_path;
  // An empty string is valid content and is kept; null is refused, because the member is not
  // optional.
  std::string content;
  static constexpr std::array json_aliases{KeyAlias{"path", "file_path"}};
  bool operator==(const Write&) const = default;
};
BOOST_DESCRIBE_STRUCT(Write, (), (file_path, content))

struct NotebookEdit {
  std::string notebook_path;
  std::string new_source;
  // Must be present, but its value is not checked against a list of modes.
  std::string edit_mode;
  std::optional<std::string> cell_id;
  bool operator==(const NotebookEdit&) const = default;
};
BOOST_DESCRIBE_STRUCT(NotebookEdit, (), (notebook_path, new_source, edit_mode, cell_id))

struct WebFetch {
  std::string url;
  std::optional<std::string> prompt;
  bool operator==(const WebFetch&) const = default;
};
BOOST_DESCRIBE_STRUCT(WebFetch, (), (url, prompt))

struct WebSearch {
  std::string query;
  std::optional<std::uint32_t> num_results;
  bool operator==(const WebSearch&) const = default;
};
BOOST_DESCRIBE_STRUCT(WebSearch, (), (query, num_results))

struct Oracle {
  std::optional<std::string> task;
  // An absent list and an empty one stay apart: the first is written as null, the second as []. A
  // single string is not taken as a list of one, and a non-string element refuses the input.
  std::optional<std::vector<std::string>> files;
  std::optional<std::string> context;
  bool operator==(const Oracle&) const = default;
};
BOOST_DESCRIBE_STRUCT(Oracle, (), (task, files, context))

struct Mermaid {
  std::string code;
  bool operator==(const Mermaid&) const = default;
};
BOOST_DESCRIBE_STRUCT(Mermaid, (), (code))

struct CodebaseSearchAgent {
  std::optional<std::string> query;
  std::optional<std::string> path;
  // These lists follow the same rule as Oracle's files: null when absent, never turned into [].
  std::optional<std::vector<std::string>> include;
  std::optional<std::vector<std::string>> exclude;
  std::optional<std::uint32_t> limit;
  bool operator==(const CodebaseSearchAgent&) const = default;
};
BOOST_DESCRIBE_STRUCT(CodebaseSearchAgent, (), (query, path, include, exclude, limit))

struct UndoEdit {
  std::optional<std::string> path;
  std::optional<std::uint32_t> steps;
  // The reverse of the alias in Read and Edit: here path is the member and file_path the further
  // key. Copying their line would point at a member this record does not have.
  static constexpr std::array json_aliases{KeyAlias{"file_path", "path"}};
  bool operator==(const UndoEdit&) const = default;
};
BOOST_DESCRIBE_STRUCT(UndoEdit, (), (path, steps))

// Takes no members; any keys are read past.
struct TodoRead {
  // With no members to compare, two of these are equal whatever keys their inputs carried.
  bool operator==(const TodoRead&) const = default;
};
// The empty list still describes the type as a record, which is written as {}.
BOOST_DESCRIBE_STRUCT(TodoRead, (), ())

}  // namespace tool_input
}  // namespace zq::executors::agents::claude_code
