// What the OpenCode normalizer knows of one tool call: its name, title,
// approval, run state and the details of its kind of tool, gathered from tool
// parts and permission requests as they arrive, and the conversation entry
// made from them. Owned by the normalizer's LogState; not thread-safe.
#pragma once

#include "executors/logs/action_payloads.h"
#include "executors/logs/entry.h"
#include "utils/json/value.h"
#include "utils/values/approvals.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::executors::agents::opencode {

enum class ToolRunState { pending, running, completed, error, unknown };

enum class EditMode { edit, write, multiedit };

namespace tool_details {
// The kind of tool is not known yet.
struct Unresolved {};
struct Bash {
  std::optional<std::string> command;
  std::optional<std::string> output;
  std::optional<std::string> error;
  std::optional<std::int32_t> exit_code;
};
struct Read {
  std::optional<std::string> path;
};
struct FileEdit {
  std::optional<std::string> path;
  std::optional<std::string> content;
  std::optional<std::string> diff;
  EditMode mode = EditMode::edit;
};
struct WebFetch {
  std::optional<std::string> url;
};
struct Search {
  std::optional<std::string> query;
};
struct Todo {
  std::vector<logs::TodoItem> todos;
  bool write = false;  // the writing tool, not the reading one
};
struct Task {
  std::optional<std::string> description;
  std::optional<std::string> subagent_type;
  std::optional<std::string> output;
};
struct Generic {
  std::optional<utils::json::Value> input;
  std::optional<utils::json::Value> metadata;
  std::optional<std::string> output;
  std::optional<std::string> error;
};
}  // namespace tool_details

using ToolDetails = std::variant<tool_details::Unresolved, tool_details::Bash, tool_details::Read,
                                 tool_details::FileEdit, tool_details::WebFetch, tool_details::Search,
                                 tool_details::Todo, tool_details::Task, tool_details::Generic>;

// The diff a tool's metadata carries: its string "diff", else that of the
// last element of a non-empty "results" list.
std::optional<std::string> extract_diff(const utils::json::Value& metadata);

struct ToolCallState {
  std::optional<std::uint64_t> entry_index;  // set once the entry was added
  std::string call_id;
  std::string tool_name = "tool";
  std::optional<std::string> title;
  std::optional<utils::ApprovalStatus> approval;
  ToolDetails details;
  ToolRunState run_state = ToolRunState::unknown;

  explicit ToolCallState(std::string id) : call_id(std::move(id)) {}

  // A blank name changes nothing; a known name gives unresolved or generic
  // details their kind, carrying a generic call's data over.
  void set_tool_name(const std::string& name);
  void apply_update(const std::optional<utils::json::Value>& input, const std::optional<std::string>& output,
                    const std::optional<utils::json::Value>& metadata, const std::optional<std::string>& error);
  // The tool_use entry, paths relative to the worktree, with the call's
  // ToolCallMetadata.
  logs::NormalizedEntry to_normalized_entry(std::string_view worktree_path) const;
};

}  // namespace zq::executors::agents::opencode
