// The Cursor agent's description of one tool call (the `tool_call` of its
// tool-call lines): an object whose single key names the tool and whose value
// holds the tool's arguments and, once completed, its result. A description
// that is no well-formed known tool is kept whole as Unknown. Every record
// with named keys also reads from a positional array; second spellings of a
// key count as the key (giving both is a duplicate); optional members are
// listed as optional keys so that the array form may leave them off its end.
// Read only; plain values.
#pragma once

#include "executors/agents/cursor_agent/tool_results.h"
#include "utils/json/node.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zq::executors::agents::cursor_agent {

using CursorKeyAlias = std::pair<std::string_view, std::string_view>;  // {second spelling, key}

// Only `command` is required: a shell call without it does not read as a known tool and ends up as
// CursorUnknownTool.
struct CursorShellArgs {
  std::string command;
  std::optional<std::string> working_directory;
  std::optional<std::uint64_t> timeout;
  static constexpr std::array json_optional_keys{std::string_view("working_directory"), std::string_view("timeout")};
  // {"command": "ls", "workingDirectory": "/tmp"} therefore fills working_directory with "/tmp".
  static constexpr std::array json_aliases{CursorKeyAlias{"workingDirectory", "working_directory"}};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorShellArgs";
};
// The order of this list is the order of the positional form: ["ls", "/tmp"] gives the command and
// the working directory and leaves the timeout off. Reordering the members changes what such
// arrays mean.
BOOST_DESCRIBE_STRUCT(CursorShellArgs, (), (command, working_directory, timeout))

struct CursorLsArgs {
  std::string path;
  // A plain vector although its key is optional, so a missing list and an empty one cannot be told
  // apart after reading.
  std::vector<std::string> ignore;
  static constexpr std::array json_optional_keys{std::string_view("ignore")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorLsArgs";
};
BOOST_DESCRIBE_STRUCT(CursorLsArgs, (), (path, ignore))

// "targetDirectory" spells `path`; "target_directory" is a key of its own.
struct CursorGlobArgs {
  std::optional<std::string> glob_pattern;
  std::optional<std::string> path;
  std::optional<std::string> target_directory;
  // No member is required, so an object holding none of these keys still reads as glob arguments
  // with everything absent.
  static constexpr std::array json_optional_keys{std::string_view("glob_pattern"), std::string_view("path"),
      std::string_view("target_directory")};
  // {"globPattern": "*.h", "targetDirectory": "src"} gives glob_pattern "*.h" and path "src", and
  // leaves target_directory absent. Code looking for the searched directory has to consider both
  // members.
  static constexpr std::array json_aliases{CursorKeyAlias{"globPattern", "glob_pattern"},
                                           CursorKeyAlias{"targetDirectory", "path"}};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorGlobArgs";
};
BOOST_DESCRIBE_STRUCT(CursorGlobArgs, (), (glob_pattern, path, target_directory))

struct CursorGrepArgs {
  std::string pattern;
  std::optional<std::string> path;
  std::optional<std::string> glob_filter;
  std::optional<std::string> output_mode;
  std::optional<bool> case_insensitive;
  std::optional<bool> multiline;
  std::optional<std::uint64_t> head_limit;
  // Its JSON key is "type", as the optional keys below spell it; the trailing underscore belongs
  // to the C++ name alone.
  std::optional<std::string> type_;
  static constexpr std::array json_optional_keys{std::string_view("path"), std::string_view("glob_filter"),
      std::string_view("output_mode"), std::string_view("case_insensitive"), std::string_view("multiline"),
      std::string_view("head_limit"), std::string_view("type")};
  // Two spellings lead to case_insensitive, "caseInsensitive" and "-i", so an object giving both
  // of them names the same member twice. `pattern`, `path`, `multiline` and `type` have one
  // spelling each.
  static constexpr std::array json_aliases{
      CursorKeyAlias{"glob", "glob_filter"}, CursorKeyAlias{"outputMode", "output_mode"},
      CursorKeyAlias{"caseInsensitive", "case_insensitive"}, CursorKeyAlias{"-i", "case_insensitive"},
      CursorKeyAlias{"headLimit", "head_limit"}};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorGrepArgs";
};
BOOST_DESCRIBE_STRUCT(CursorGrepArgs, (),
                      (pattern, path, glob_filter, output_mode, case_insensitive, multiline, head_limit, type_))

struct CursorSemSearchArgs {
  std::string query;
  // Absent and empty stay distinct here, unlike the `ignore` list of CursorLsArgs.
  std::optional<std::vector<std::string>> target_directories;
  std::optional<std::string> explanation;
  static constexpr std::array json_optional_keys{std::string_view("target_directories"),
      std::string_view("explanation")};
  static constexpr std::array json_aliases{CursorKeyAlias{"targetDirectories", "target_directories"}};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorSemSearchArgs";
};
BOOST_DESCRIBE_STRUCT(CursorSemSearchArgs, (), (query, target_directories, explanation))

struct CursorWriteArgs {
  std::string path;
  // Optional, so a write whose text was not given differs from a write of an empty text.
  std::optional<std::string> contents;
  static constexpr std::array json_optional_keys{std::string_view("contents")};
  // Three further spellings fill the one member: {"path": "a.txt", "fileText": "x"} gives contents
  // "x".
  static constexpr std::array json_aliases{CursorKeyAlias{"content", "contents"},
                                           CursorKeyAlias{"fileText", "contents"},
                                           CursorKeyAlias{"file_text", "contents"}};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorWriteArgs";
};
BOOST_DESCRIBE_STRUCT(CursorWriteArgs, (), (path, contents))

struct CursorReadArgs {
  std::string path;
  // Both numbers are kept as given, and an absent one stays distinct from 0; no default is applied
  // here.
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
  static constexpr std::array json_optional_keys{std::string_view("offset"), std::string_view("limit")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorReadArgs";
};
BOOST_DESCRIBE_STRUCT(CursorReadArgs, (), (path, offset, limit))

struct CursorApplyPatch {
  std::string patchContent;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorApplyPatch";
};
BOOST_DESCRIBE_STRUCT(CursorApplyPatch, (), (patchContent))

struct CursorStrReplace {
  std::string oldText;
  std::string newText;
  // Three states: absent, false and true. Whoever uses the edit decides what absent means.
  std::optional<bool> replaceAll;
  static constexpr std::array json_optional_keys{std::string_view("replaceAll")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorStrReplace";
};
BOOST_DESCRIBE_STRUCT(CursorStrReplace, (), (oldText, newText, replaceAll))

struct CursorMultiEditItem {
  // Has the members of CursorStrReplace but is a type of its own, with its own json_struct_name; a
  // change to one does not reach the other.
  std::string oldText;
  std::string newText;
  std::optional<bool> replaceAll;
  static constexpr std::array json_optional_keys{std::string_view("replaceAll")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorMultiEditItem";
};
BOOST_DESCRIBE_STRUCT(CursorMultiEditItem, (), (oldText, newText, replaceAll))

struct CursorMultiStrReplace {
  std::vector<CursorMultiEditItem> edits;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorMultiStrReplace";
};
BOOST_DESCRIBE_STRUCT(CursorMultiStrReplace, (), (edits))

struct CursorEditArgs {
  std::string path;
  // The three forms of edit are independent optionals, and nothing here makes them exclusive. A
  // path alone reads, and so do several forms at once, so a user of this type must handle none as
  // well as more than one.
  std::optional<CursorApplyPatch> applyPatch;
  std::optional<CursorStrReplace> strReplace;
  std::optional<CursorMultiStrReplace> multiStrReplace;
  static constexpr std::array json_optional_keys{std::string_view("applyPatch"), std::string_view("strReplace"),
      std::string_view("multiStrReplace")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorEditArgs";
};
BOOST_DESCRIBE_STRUCT(CursorEditArgs, (), (path, applyPatch, strReplace, multiStrReplace))

struct CursorDeleteArgs {
  std::string path;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorDeleteArgs";
};
BOOST_DESCRIBE_STRUCT(CursorDeleteArgs, (), (path))

struct CursorTodoItem {
  // Optional but first in the order, so the positional form still has to give it a place before
  // `content`; only createdAt, updatedAt and dependencies can be left off the end.
  std::optional<std::string> id;
  std::string content;
  // Free text and not an enumeration, so an unfamiliar status does not fail the call.
  std::string status;
  std::optional<std::string> createdAt;
  std::optional<std::string> updatedAt;
  std::optional<std::vector<std::string>> dependencies;
  static constexpr std::array json_optional_keys{std::string_view("id"), std::string_view("createdAt"),
      std::string_view("updatedAt"), std::string_view("dependencies")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorTodoItem";
};
BOOST_DESCRIBE_STRUCT(CursorTodoItem, (), (id, content, status, createdAt, updatedAt, dependencies))

struct CursorUpdateTodosArgs {
  std::optional<std::vector<CursorTodoItem>> todos;
  static constexpr std::array json_optional_keys{std::string_view("todos")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorUpdateTodosArgs";
};
BOOST_DESCRIBE_STRUCT(CursorUpdateTodosArgs, (), (todos))

struct CursorMcpArgs {
  std::string name;
  // Kept as raw JSON, since the arguments' shape depends on the MCP tool being called.
  utils::json::Value args;  // JSON null when missing
  std::optional<std::string> provider_identifier;
  std::optional<std::string> tool_name;
  static constexpr std::array json_optional_keys{std::string_view("args"), std::string_view("provider_identifier"),
      std::string_view("tool_name")};
  static constexpr std::array json_aliases{CursorKeyAlias{"providerIdentifier", "provider_identifier"},
                                           CursorKeyAlias{"toolName", "tool_name"}};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CursorMcpArgs";
};
BOOST_DESCRIBE_STRUCT(CursorMcpArgs, (), (name, args, provider_identifier, tool_name))

// One known tool: its arguments and its result, kept as parsed (the edit
// tool's result is read with the call). Its body also reads as
// [args] or [args, result].
template <class Args, class Result = utils::json::Node>
struct CursorTool {
  // Args must be default-constructible: the body reader starts from an empty tool and fills it in.
  // It also takes both types from these two members by name, so renaming either one breaks it.
  Args args;
  // Empty when the result is missing or null. With the default Node, a malformed result still
  // leaves the call known; with CursorEditResult, a result that is not an object turns the whole
  // call into CursorUnknownTool.
  std::optional<Result> result;
};

// Any other description, its members in document order (a repeated key
// keeps its last value).
struct CursorUnknownTool {
  utils::json::Value members;
};

// The order of the alternatives is fixed by the key and name tables in tool_call.cpp and by Kind
// below. A new tool goes before CursorUnknownTool, at the same position in all four lists, and the
// count of 11 used for the tables and the dispatch grows with it.
struct CursorToolCall
    : std::variant<CursorTool<CursorShellArgs>, CursorTool<CursorLsArgs>, CursorTool<CursorGlobArgs>,
                   CursorTool<CursorGrepArgs>, CursorTool<CursorSemSearchArgs>, CursorTool<CursorWriteArgs>,
                   CursorTool<CursorReadArgs>, CursorTool<CursorEditArgs, CursorEditResult>,
                   CursorTool<CursorDeleteArgs>, CursorTool<CursorUpdateTodosArgs>, CursorTool<CursorMcpArgs>,
                   CursorUnknownTool> {
  using variant::variant;
  enum class Kind { Shell, LS, Glob, Grep, SemSearch, Write, Read, Edit, Delete, Todo, Mcp, Unknown };
  // A plain cast, right only while the enumerators follow the alternatives: index 7 is Edit, and
  // index 11, the last, is Unknown.
  Kind kind() const { return static_cast<Kind>(index()); }

  // "shell", "ls", …, "todo", "mcp"; for Unknown its first key, or "unknown".
  std::string get_name() const;
};

}  // namespace zq::executors::agents::cursor_agent

template <>
struct zq::utils::json::Codec<zq::executors::agents::cursor_agent::CursorToolCall> {
  // A non-object fails through `ctx`; an object that matches no known tool is not an error.
  static executors::agents::cursor_agent::CursorToolCall read(const Node& n, ReadContext& ctx);
};
