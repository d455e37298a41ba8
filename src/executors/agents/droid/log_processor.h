// Turning Droid's output into conversation entries: each stdout line read as
// a DroidJson event (else as an error log, else as plain text), one tool-use
// entry per call that the next result replaces, results paired with the
// oldest open call by order alone, the session id once; standard error as
// error entries, its lines cleaned first. A DroidLogProcessor is owned by
// one task; only its index provider is shared with the stderr task.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executors/agents/droid/droid_json.h"
#include "executors/logs/action_payloads.h"
#include "executors/logs/action_type.h"
#include "executors/logs/entry.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/plain_text_processor.h"
#include "utils/async/log_msg.h"
#include "utils/async/runtime.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::agents::droid {

// Every open call's state: the index of its entry (set once it is pushed)
// and its status.
struct FileReadState {
  std::optional<std::uint64_t> index;
  logs::ToolStatus status;
  std::string path;
};
struct FileEditState {
  std::optional<std::uint64_t> index;
  logs::ToolStatus status;
  std::string path;
  std::vector<logs::FileChange> changes;
};
struct CommandRunState {
  std::optional<std::uint64_t> index;
  logs::ToolStatus status;
  std::string command;
  std::string output;
  std::optional<std::int32_t> exit_code;
};
struct TodoManagementState {
  std::optional<std::uint64_t> index;
  logs::ToolStatus status;
  std::vector<logs::TodoItem> todos;
};
struct SearchState {
  std::optional<std::uint64_t> index;
  logs::ToolStatus status;
  std::string query;
};
struct WebFetchState {
  std::optional<std::uint64_t> index;
  logs::ToolStatus status;
  std::string url;
};
struct GenericToolState {
  std::optional<std::uint64_t> index;
  logs::ToolStatus status;
  std::string name;
  std::optional<utils::json::Value> arguments;
  std::optional<utils::json::Value> result;
};

// The state's current entry: a tool use with its name, action and status.
logs::NormalizedEntry to_normalized_entry(const FileReadState& state);
logs::NormalizedEntry to_normalized_entry(const FileEditState& state);
logs::NormalizedEntry to_normalized_entry(const CommandRunState& state);
logs::NormalizedEntry to_normalized_entry(const TodoManagementState& state);
logs::NormalizedEntry to_normalized_entry(const SearchState& state);
logs::NormalizedEntry to_normalized_entry(const WebFetchState& state);
logs::NormalizedEntry to_normalized_entry(const GenericToolState& state);

using DroidToolState = std::variant<FileReadState, FileEditState, CommandRunState, TodoManagementState, SearchState,
                                    WebFetchState, GenericToolState>;

struct PendingToolCall {
  std::string id;
  std::size_t map = 0;  // which of ToolCallStates::maps holds the state
};

struct ToolCallStates {
  std::deque<PendingToolCall> pending;  // oldest call first
  logs::EntryIndexProvider entry_index;
  // One map per state type, by the variant's index; a map holds only its type.
  std::array<std::map<std::string, DroidToolState>, std::variant_size_v<DroidToolState>> maps;
  bool model_reported = false;
};

// The first file a patch updates or adds ("*** Update File:", "*** Add
// File:"), trimmed; empty without one.
std::string extract_patch_file_path(std::string_view patch);

// A file_edit action from an apply-patch result (an object, or a string
// holding one) with "file_path" and a "diff" or "content", at its top level
// or under "value"; nothing when it has no file path.
std::optional<logs::action::FileEdit> parse_apply_patch_result(const utils::json::Value& value,
                                                                std::string_view worktree_path);

// The standard-error cleaning: escape sequences removed, a line beginning
// "Error fetching session " emptied; lines are never removed. Only whole
// lines (ending in a line feed) are cleaned, so that a line cut between two
// chunks is judged once it is complete.
void clean_droid_stderr_lines(std::vector<std::string>& lines);

class DroidLogProcessor {
 public:
  DroidLogProcessor(std::string worktree_path, logs::EntryIndexProvider provider);

  // The messages one stdout line gives (patches, the session id), in order.
  std::vector<utils::LogMsg> process_line(std::string_view line);

 private:
  void add_entry(logs::NormalizedEntry entry, std::vector<utils::LogMsg>& out);
  void tool_call(droid_json::ToolCall& call, std::vector<utils::LogMsg>& out);
  void tool_result(const droid_json::ToolResult& result, std::vector<utils::LogMsg>& out);

  std::string worktree_path_;
  ToolCallStates states_;
  bool session_id_sent_ = false;
  bool completion_seen_ = false;
  std::string last_assistant_text_;  // of the last assistant message since the last completion
};

// Both tasks on `ex` (standard error first), sharing `provider`; returns at
// once. The stderr processor reads `clock` (steady_clock when empty).
void normalize_droid_logs(const std::shared_ptr<utils::MsgStore>& store, const std::string& worktree_path,
                          logs::EntryIndexProvider provider, const utils::Executor& ex,
                          logs::MonotonicClock clock = {});

}  // namespace zq::executors::agents::droid
