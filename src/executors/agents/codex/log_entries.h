// The per-call states of a Codex run's conversation (a command, an MCP tool
// call, a web search, one file of a patch, a review), each rendering the
// entry it shows now, and the entries of single log lines: approval
// outcomes, the model, token usage, and the file changes of a patch. Plain
// values owned by the normalizer's event task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "executors/agents/codex/events.h"
#include "executors/agents/codex/log_lines.h"
#include "executors/logs/entry.h"
#include "utils/text/text.h"

namespace zq::executors::agents::codex {

struct CommandState {
  std::optional<std::uint64_t> entry_index;
  std::string command;
  std::string stdout_text;
  std::string stderr_text;
  std::string call_id;
  utils::Utf8ChunkDecoder stdout_decoder;
  utils::Utf8ChunkDecoder stderr_decoder;
  std::optional<std::string> formatted_output;
  logs::ToolStatus status = logs::tool_status::Created{};
  std::optional<std::int32_t> exit_code;

  logs::NormalizedEntry to_normalized_entry() const;
};

struct McpToolState {
  std::optional<std::uint64_t> entry_index;
  std::string server;
  std::string tool;
  std::optional<utils::json::Value> arguments;
  std::optional<logs::ToolResult> result;
  logs::ToolStatus status = logs::tool_status::Created{};

  logs::NormalizedEntry to_normalized_entry() const;
};

struct WebSearchState {
  std::optional<std::uint64_t> entry_index;
  std::optional<std::string> query;
  logs::ToolStatus status = logs::tool_status::Created{};

  logs::NormalizedEntry to_normalized_entry() const;
};

// One file of a patch call.
struct PatchEntry {
  std::optional<std::uint64_t> entry_index;
  std::string path;  // relative to the worktree
  std::vector<logs::FileChange> changes;
  std::string call_id;
  logs::ToolStatus status = logs::tool_status::Created{};

  logs::NormalizedEntry to_normalized_entry() const;
};

struct ReviewState {
  std::optional<std::uint64_t> entry_index;
  std::string description;
  logs::ToolStatus status = logs::tool_status::Created{};
  std::optional<logs::ToolResult> result;

  logs::NormalizedEntry to_normalized_entry() const;
};

// The entry of an approval outcome: a denial or a timeout; nothing otherwise.
std::optional<logs::NormalizedEntry> to_normalized_entry_opt(const Approval& approval);

// "model: M", then "  reasoning effort: E" when there is one.
logs::NormalizedEntry model_info_entry(std::string_view model, std::optional<event::ReasoningEffort> effort);

logs::NormalizedEntry token_usage_entry(const event::TokenInfo& info);

// The files of a patch event in the object's order, paths relative to the
// worktree; nothing when a change does not read.
std::optional<std::vector<std::pair<std::string, std::vector<logs::FileChange>>>> normalize_file_changes(
    const utils::json::Node& changes, std::string_view worktree_path);

}  // namespace zq::executors::agents::codex
