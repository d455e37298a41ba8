// One protocol tool call as the conversation shows it: the merged state of
// the call, built from its announcement, updates and permission request, and
// the pure functions that turn that state into a tool-use entry's action type
// and content. Plain values and pure functions; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "executors/agents/acp/protocol.h"
#include "executors/logs/action_type.h"
#include "utils/json/value.h"

namespace zq::executors::agents::acp {

// The merged state of one tool call; what a later piece leaves out (or gives
// as "other", "pending" or empty) keeps what an earlier one said.
struct PartialToolCallData {
  std::string id;
  std::string title;
  ToolKind kind = ToolKind::other;
  ToolCallStatus status = ToolCallStatus::pending;
  std::optional<std::string> path;  // relative to the worktree
  std::vector<ToolCallContent> content;
  std::optional<utils::json::Value> raw_input;
  std::optional<utils::json::Value> raw_output;
  std::uint64_t entry_index = 0;

  void merge(const ToolCall& call, std::string_view worktree_path);
};

// What some tools give as their raw input: an object, or the fields in this
// order as an array.
struct SearchArgs {
  std::string query;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(SearchArgs, (), (query))

struct EditInput {
  std::string filePath;
  std::optional<std::string> diff;
  std::optional<std::string> oldString;
  std::optional<std::string> newString;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("diff"), std::string_view("oldString"),
                                                 std::string_view("newString")};
};
BOOST_DESCRIBE_STRUCT(EditInput, (), (filePath, diff, oldString, newString))

struct FetchArgs {
  std::string url;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(FetchArgs, (), (url))

// The name before the id's last "-" when only ASCII digits (or nothing)
// follow it; nothing otherwise.
std::optional<std::string> tool_name_from_call_id(std::string_view id);
// The texts of the "text" content blocks, each ended by a line feed unless
// the text so far ends with one; nothing when there is no such block.
std::optional<std::string> tool_content_text(const std::vector<ToolCallContent>& content);
// The raw input's "command" text, else the title before its working-directory
// note, trimmed.
std::string command_from_tool_call(const PartialToolCallData& call);

logs::ActionType acp_action_type(const PartialToolCallData& call);
std::string acp_tool_entry_content(const PartialToolCallData& call);

}  // namespace zq::executors::agents::acp
