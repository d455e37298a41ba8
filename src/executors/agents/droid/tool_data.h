// Droid's tool calls and results as the normalizer reads them: the typed
// parameters of one call (fourteen known tools, a tool whose name or
// parameters do not fit kept whole as Unknown) and the outcome a tool-result
// line carries. A key's second spelling counts as the key (giving both is a
// duplicate). Read only; plain values.
#pragma once

#include "utils/json/node.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zq::executors::agents::droid {

using DroidKeyAlias = std::pair<std::string_view, std::string_view>;  // {second spelling, key}

// Neither string is required; `old_str` and `new_str` are not spellings here.
struct DroidEditItem {
  std::optional<std::string> old_string;
  std::optional<std::string> new_string;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "DroidEditItem";
};
BOOST_DESCRIBE_STRUCT(DroidEditItem, (), (old_string, new_string))

struct DroidTodoItem {
  std::optional<std::string> id;
  std::string content;
  std::string status;
  std::optional<std::string> priority;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "DroidTodoItem";
};
BOOST_DESCRIBE_STRUCT(DroidTodoItem, (), (id, content, status, priority))

struct ToolError {
  std::string type_;
  std::string message;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ToolError";
};
BOOST_DESCRIBE_STRUCT(ToolError, (), (type_, message))

// The parameters of each known tool; never read from an array.
namespace droid_tool {
inline constexpr std::array kFilePathAlias{DroidKeyAlias{"path", "file_path"}};
struct Read {
  std::string file_path;
  static constexpr auto json_aliases = kFilePathAlias;
};
struct LS {
  std::string directory_path;
  std::optional<std::vector<std::string>> ignorePatterns;
};
struct Glob {
  std::string folder;
  std::vector<std::string> patterns;
  std::optional<std::vector<std::string>> excludePatterns;
};
struct Grep {
  std::string pattern;
  std::optional<std::string> path;
  std::optional<bool> caseSensitive;
};
struct Execute {
  std::string command;
  std::optional<std::uint64_t> timeout;
  std::optional<utils::json::Value> riskLevel;
};
struct Edit {
  std::string file_path;
  std::string old_string;
  std::string new_string;
  static constexpr std::array json_aliases{DroidKeyAlias{"path", "file_path"}, DroidKeyAlias{"old_str", "old_string"},
                                           DroidKeyAlias{"new_str", "new_string"}};
};
struct MultiEdit {
  std::string file_path;
  std::vector<DroidEditItem> edits;
  static constexpr std::array json_aliases{DroidKeyAlias{"path", "file_path"}, DroidKeyAlias{"changes", "edits"}};
};
struct Create {
  std::string file_path;
  std::string content;
  static constexpr auto json_aliases = kFilePathAlias;
};
struct ApplyPatch {
  std::string input;
};
struct TodoWrite {
  std::vector<DroidTodoItem> todos;
};
struct WebSearch {
  std::string query;
  std::optional<std::uint32_t> max_results;
};
struct FetchUrl {
  std::string url;
  std::optional<std::string> method;
};
struct ExitSpecMode {
  std::optional<std::string> reason;
};
struct SlackPostMessage {
  std::string channel;
  std::string text;
};
BOOST_DESCRIBE_STRUCT(Read, (), (file_path))
BOOST_DESCRIBE_STRUCT(LS, (), (directory_path, ignorePatterns))
BOOST_DESCRIBE_STRUCT(Glob, (), (folder, patterns, excludePatterns))
BOOST_DESCRIBE_STRUCT(Grep, (), (pattern, path, caseSensitive))
BOOST_DESCRIBE_STRUCT(Execute, (), (command, timeout, riskLevel))
BOOST_DESCRIBE_STRUCT(Edit, (), (file_path, old_string, new_string))
BOOST_DESCRIBE_STRUCT(MultiEdit, (), (file_path, edits))
BOOST_DESCRIBE_STRUCT(Create, (), (file_path, content))
BOOST_DESCRIBE_STRUCT(ApplyPatch, (), (input))
BOOST_DESCRIBE_STRUCT(TodoWrite, (), (todos))
BOOST_DESCRIBE_STRUCT(WebSearch, (), (query, max_results))
BOOST_DESCRIBE_STRUCT(FetchUrl, (), (url, method))
BOOST_DESCRIBE_STRUCT(ExitSpecMode, (), (reason))
BOOST_DESCRIBE_STRUCT(SlackPostMessage, (), (channel, text))

// Every member of the call object, in no order.
struct Unknown {
  std::map<std::string, utils::json::Value> fields;
};

// The tool names, exactly as Droid writes them.
enum class Tag {
  Read,
  LS,
  Glob,
  Grep,
  Execute,
  Edit,
  MultiEdit,
  Create,
  ApplyPatch,
  TodoWrite,
  WebSearch,
  FetchUrl,
  ExitSpecMode,
  slack_post_message
};
BOOST_DESCRIBE_ENUM(Tag, Read, LS, Glob, Grep, Execute, Edit, MultiEdit, Create, ApplyPatch, TodoWrite, WebSearch,
                    FetchUrl, ExitSpecMode, slack_post_message)

// {"toolName": name, "parameters": {...}} with a known name and fitting
// parameters.
struct Known : std::variant<Read, LS, Glob, Grep, Execute, Edit, MultiEdit, Create, ApplyPatch, TodoWrite, WebSearch,
                            FetchUrl, ExitSpecMode, SlackPostMessage> {
  using variant::variant;
  using json_tag_type = Tag;
  static constexpr std::string_view json_tag_key = "toolName";
  static constexpr std::string_view json_content_key = "parameters";
};
}  // namespace droid_tool

// A known tool, else any object as Unknown; anything else does not read
// ("data did not match any variant of untagged enum DroidToolData").
// [name, parameters] reads as the object with those two members.
struct DroidToolData : std::variant<droid_tool::Read, droid_tool::LS, droid_tool::Glob, droid_tool::Grep,
                                    droid_tool::Execute, droid_tool::Edit, droid_tool::MultiEdit, droid_tool::Create,
                                    droid_tool::ApplyPatch, droid_tool::TodoWrite, droid_tool::WebSearch,
                                    droid_tool::FetchUrl, droid_tool::ExitSpecMode, droid_tool::SlackPostMessage,
                                    droid_tool::Unknown> {
  using variant::variant;
};

namespace tool_result_payload {
struct Value {
  utils::json::Value value;  // null counts as given
};
struct Error {
  ToolError error;
};
}  // namespace tool_result_payload

// What a tool-result line carries besides its named members: "value" (tried
// first, whatever "error" holds), else a readable "error"; anything else does
// not read ("data did not match any variant of untagged enum
// ToolResultPayload").
struct ToolResultPayload : std::variant<tool_result_payload::Value, tool_result_payload::Error> {
  using variant::variant;
};

}  // namespace zq::executors::agents::droid

template <>
struct zq::utils::json::Codec<zq::executors::agents::droid::DroidToolData> {
  static executors::agents::droid::DroidToolData read(const Node& n, ReadContext& ctx);
};

// Read from the members a record left over (it is flattened into the
// tool-result line), or from an object holding them.
template <>
struct zq::utils::json::Codec<zq::executors::agents::droid::ToolResultPayload> {
  static executors::agents::droid::ToolResultPayload read_members(const detail::MemberList& members,
                                                                  ReadContext& ctx);
  static executors::agents::droid::ToolResultPayload read(const Node& n, ReadContext& ctx);
};
