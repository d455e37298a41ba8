// Turning the Cursor agent's output into conversation entries: each stdout
// line read as a CursorJson (assistant and thinking text gathered into one
// entry per run, one tool-use entry per call that its completion replaces,
// the model and unreadable lines as system messages, the session id once),
// and standard error as error entries, the agent's login message as a
// setup-required one. A CursorLogProcessor is owned by one task; the index
// provider is shared with the stderr task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "executors/agents/cursor_agent/cursor_json.h"
#include "executors/logs/action_type.h"
#include "executors/logs/entry.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/patch.h"
#include "executors/logs/plain_text_processor.h"
#include "utils/async/log_msg.h"
#include "utils/async/runtime.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::agents::cursor_agent {

inline constexpr std::string_view kCursorAuthRequired =
    "Authentication required. Please run 'cursor-agent login' first, or set CURSOR_API_KEY environment variable.";

// The action and display text of a call; paths shown relative to the worktree.
std::pair<logs::ActionType, std::string> to_action_and_content(const CursorToolCall& call,
                                                               std::string_view worktree_path);

// A shell outcome's output: either stream alone as given, both trimmed under
// "STDOUT:" and "STDERR:", nothing when both are blank.
std::optional<std::string> combine_cursor_output(const std::optional<std::string>& out,
                                                 const std::optional<std::string>& err);

class CursorLogProcessor {
 public:
  CursorLogProcessor(std::string worktree_path, logs::EntryIndexProvider provider);

  // The messages one stdout line gives (patches, the session id), in order.
  std::vector<utils::LogMsg> process_line(const std::string& line);

 private:
  void push_entry(logs::NormalizedEntry entry, std::vector<utils::LogMsg>& out);
  // Grows the run's entry, pushing it when the run is new.
  void grow_run(logs::GrowingText& buffer, std::optional<std::uint64_t>& index, const std::string& text,
                const logs::NormalizedEntryType& type, std::vector<utils::LogMsg>& out);
  void tool_call(cursor_json::ToolCall& record, std::vector<utils::LogMsg>& out);

  std::string worktree_path_;
  logs::EntryIndexProvider provider_;
  logs::GrowingText assistant_buffer_;
  std::optional<std::uint64_t> assistant_index_;  // set while an assistant run is open
  logs::GrowingText thinking_buffer_;
  std::optional<std::uint64_t> thinking_index_;  // set while a thinking run is open
  std::map<std::string, std::uint64_t> call_indexes_;  // call id -> its entry; never shrinks
  bool model_reported_ = false;
  bool session_id_sent_ = false;
};

// Both tasks on `ex` (standard error first), sharing `provider`; returns at
// once. The stderr processor reads `clock` (steady_clock when empty).
void normalize_cursor_logs(const std::shared_ptr<utils::MsgStore>& store, const std::string& worktree_path,
                           logs::EntryIndexProvider provider, const utils::Executor& ex,
                           logs::MonotonicClock clock = {});

}  // namespace zq::executors::agents::cursor_agent
