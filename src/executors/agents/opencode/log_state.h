// The OpenCode normalizer's memory of one execution and its handlers of the
// logged server events and approval outcomes: message roles, the streamed
// assistant and thinking texts, the tool calls with their approvals, the one
// to-do entry, and what was already announced. Entries go into the store as
// add patches at the shared provider's next index and replace patches after
// that. Owned by the one normalizer task; not thread-safe (the provider's
// counter is atomic and the store is safe from any task).
#pragma once

#include "executors/agents/opencode/sdk_event.h"
#include "executors/agents/opencode/tool_call_state.h"
#include "executors/logs/entry.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/patch.h"
#include "utils/json/node.h"
#include "utils/values/approvals.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::agents::opencode {

struct StreamingText {
  logs::GrowingText text;  // the whole text so far
  std::uint64_t index = 0;
};

// The to-do items as "id:status:priority:content", sorted by bytes and
// joined by "|": equal for the same items in any order.
std::string fingerprint_todos(const std::vector<SdkTodo>& todos);

// A retry's wait as the user reads it: the server gives the time of the
// next attempt in milliseconds since the epoch. "next in 12s", "next in
// 2m 5s", or "retrying now" once that time is past.
std::string retry_wait_text(std::uint64_t next_ms, std::chrono::system_clock::time_point now);

class LogState {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  explicit LogState(logs::EntryIndexProvider provider, WallClock clock = [] { return std::chrono::system_clock::now(); })
      : index_provider_(std::move(provider)), wall_clock_(std::move(clock)) {}

  // One logged event value; one that does not read becomes a system message.
  void handle_sdk_event(const utils::json::Node& event, std::string_view worktree_path, utils::MsgStore& store);
  // Remembers the outcome for the call; a denial adds the user's feedback.
  void handle_approval_response(const std::string& tool_call_id, const utils::ApprovalStatus& status,
                                std::string_view worktree_path, utils::MsgStore& store);
  void handle_todo_updated(const TodoUpdatedEvent& event, utils::MsgStore& store);

  // The entry at the provider's next index, as an add patch.
  void add_entry(logs::NormalizedEntry entry, utils::MsgStore& store);

 private:
  void on_message_updated(const MessageInfo& info, utils::MsgStore& store);
  void on_part_updated(const MessagePartUpdatedEvent& event, std::string_view worktree_path, utils::MsgStore& store);
  void on_part_delta(const MessagePartDeltaEvent& event, utils::MsgStore& store);
  void on_tool_part(const ToolPart& part, std::string_view worktree_path, utils::MsgStore& store);
  void on_permission_asked(const PermissionAskedEvent& event, std::string_view worktree_path, utils::MsgStore& store);
  void on_session_status(const SessionStatus& status, utils::MsgStore& store);
  void on_session_error(const SessionErrorEvent& event, utils::MsgStore& store);
  void upsert_streaming_text(const std::string& chunk, logs::NormalizedEntryType type, const std::string& part_key,
                             std::map<std::string, StreamingText>& streams, bool append, utils::MsgStore& store);
  ToolCallState& tool_call(const std::string& call_id);
  // Adds the call's entry the first time, replaces it after that.
  void render_tool_call(ToolCallState& call, std::string_view worktree_path, utils::MsgStore& store);

  std::optional<std::uint64_t> todo_entry_index_;
  std::optional<std::string> last_todo_fingerprint_;
  std::optional<std::string> last_retry_key_;
  logs::EntryIndexProvider index_provider_;
  std::map<std::string, MessageRole> message_roles_;
  WallClock wall_clock_;
  // Streams by part id (by message id for a part sent without one).
  std::map<std::string, StreamingText> text_streams_;
  std::map<std::string, StreamingText> reasoning_streams_;
  std::map<std::string, part::Tag> part_kinds_;  // by part id: what its deltas add to
  std::set<std::string> unknown_types_;          // event types already logged as not shown
  std::map<std::string, ToolCallState> tool_calls_;         // by call id
  std::map<std::string, utils::ApprovalStatus> approvals_;  // last outcome by call id
  bool model_reported_ = false;
};

}  // namespace zq::executors::agents::opencode
