// Turns the stream-JSON output of a Claude Code (or Amp) run into the
// execution's conversation: entries as JSON patches, token usage, and the
// session and message ids a follow-up resumes from, all pushed back into the
// run's message store. Also the four pure functions that describe one tool
// call (tool_mapping.cpp). A ClaudeLogProcessor belongs to one stdout task and
// is not thread-safe; the only state it shares with the stderr task is the
// entry-index provider, whose counter is atomic.
#pragma once

#include "executors/agents/claude_code/claude_json.h"
#include "executors/logs/entry.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/patch.h"
#include "executors/logs/plain_text_processor.h"
#include "utils/async/runtime.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::agents::claude_code {

// What is remembered of a tool call until its result arrives.
struct ClaudeToolCallInfo {
  std::string tool_name;  // the display name
  std::string content;    // the entry's content text
  ClaudeToolData tool_data;
  std::uint64_t entry_index = 0;
  logs::ActionType action_type;  // as the call's entry shows it
  // The user's denial, which the program's error result for the call must not hide.
  std::optional<logs::ToolStatus> denied;
};

enum class StreamingContentKind { Text, Thinking };

// One content block of a streamed message.
struct StreamingContentState {
  std::optional<std::uint64_t> entry_index;  // set once the block has an entry
  logs::GrowingText text;                    // everything received so far
  StreamingContentKind kind = StreamingContentKind::Text;
};

struct StreamingMessageState {
  std::string role;
  std::map<std::uint64_t, StreamingContentState> content_blocks;  // by block index
};

// "mcp:<server>:<tool>" for "mcp__<server>__<tool>[__…]"; any other name as it is.
std::string mcp_tool_label(std::string_view name);

class ClaudeLogProcessor {
 public:
  static constexpr std::uint32_t kDefaultContextWindow = 200'000;
  // The model a message names when the program wrote it itself.
  static constexpr std::string_view kSyntheticModel = "<synthetic>";

  explicit ClaudeLogProcessor(bool amp_dialect);

  // Starts the task that normalizes the store's standard output, from its
  // history on, on `ex`; returns at once. The task holds the store weakly and
  // ends with its Finished message, or with the store.
  static void process_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                           logs::EntryIndexProvider provider, bool amp_dialect, const utils::Executor& ex);

  // The patches of one parsed line, in order.
  std::vector<logs::JsonPatch> normalize_entries(const ClaudeJson& line, std::string_view worktree_path,
                                                 const logs::EntryIndexProvider& provider);

  // The tool-call mapping (tool_mapping.cpp): pure, never fails.
  static logs::ActionType extract_action_type(const ClaudeToolData& tool, std::string_view worktree_path);
  static std::string tool_call_content(const ClaudeToolData& tool, const logs::ActionType& action,
                                       std::string_view worktree_path);
  static logs::ToolResult normalize_claude_tool_result_value(const utils::json::Value& content);

 private:
  using Patches = std::vector<logs::JsonPatch>;

  void on_system(const ClaudeJson::System& line, const ClaudeJson& whole, const logs::EntryIndexProvider& provider,
                 Patches& out);
  void on_assistant(const ClaudeJson::Assistant& line, std::string_view worktree,
                    const logs::EntryIndexProvider& provider, Patches& out);
  void on_user(const ClaudeJson::User& line, const logs::EntryIndexProvider& provider, Patches& out);
  void on_stream_event(const ClaudeJson::StreamEvent& line, const logs::EntryIndexProvider& provider, Patches& out);
  void on_result(const ClaudeJson::Result& line, const ClaudeJson& whole, const logs::EntryIndexProvider& provider,
                 Patches& out);
  void on_tool_result(const ClaudeContentItem::ToolResult& item, Patches& out);
  void on_delta(StreamingMessageState& message, std::uint64_t index, const ClaudeContentBlockDelta& delta,
                const logs::EntryIndexProvider& provider, Patches& out);
  void announce_model(const std::optional<std::string>& model, const logs::EntryIndexProvider& provider,
                      Patches& out);
  // The entry of a text or thinking item; none for text of a role other
  // than "assistant".
  std::optional<logs::NormalizedEntry> content_entry(const ClaudeContentItem& item, std::string_view role);
  logs::NormalizedEntry token_usage_entry() const;

  std::optional<std::string> announced_model_;
  std::optional<std::string> stream_message_id_;
  std::optional<std::string> last_assistant_text_;
  std::optional<std::string> session_model_;
  std::map<std::string, ClaudeToolCallInfo> tool_map_;
  std::map<std::string, StreamingMessageState> streaming_messages_;
  std::uint32_t context_window_ = kDefaultContextWindow;
  std::uint32_t total_tokens_ = 0;
  std::uint32_t input_tokens_ = 0;
  std::uint32_t output_tokens_ = 0;
  bool amp_dialect_ = false;
};

// Starts the task that turns the store's standard error into error entries
// (2 s idle gap, the native-binary warning dropped, escapes stripped) with
// the shared provider; returns at once.
void normalize_claude_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, logs::EntryIndexProvider provider,
                                  const utils::Executor& ex, logs::MonotonicClock clock = {});

}  // namespace zq::executors::agents::claude_code
