// Turns the log of one Codex execution into its conversation: streamed
// assistant text and reasoning each growing one entry, one entry per command,
// MCP call, web search and edited file rewritten in place as the call's
// events arrive, plans as one checklist and as plan presentations handed to
// the plan gate, reviews, token usage, the model, approval outcomes and the
// session id, pushed as patches into the execution's message store; and the
// standard error as error entries. A LogState belongs to the one event task
// of a normalizer and is not thread-safe; it shares only the entry-index
// provider (an atomic counter) with the standard-error task, and only tries
// the pending plan's lock, never waiting for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "executors/agents/codex/log_entries.h"
#include "executors/agents/codex/plan_hand_over.h"
#include "executors/agents/codex/protocol.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/patch.h"
#include "utils/async/runtime.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::agents::codex {

class LogState {
 public:
  LogState(std::string worktree_path, logs::EntryIndexProvider provider, std::shared_ptr<PendingPlanSlot> pending_plan,
           std::shared_ptr<PlanSender> plan_sender);

  // One line of the log; a line of no known shape is skipped.
  void handle_line(std::string_view line, utils::MsgStore& store);

 private:
  struct StreamedText {
    logs::GrowingText text;
    std::uint64_t entry_index = 0;
  };
  enum class StreamKind { assistant, thinking };

  void handle_event(const utils::json::Node& msg, utils::MsgStore& store);
  void update_streaming_text(StreamKind kind, const std::string& text, bool replace, utils::MsgStore& store);
  void close_streams() {
    assistant_.reset();
    thinking_.reset();
  }
  void add(logs::NormalizedEntry entry, utils::MsgStore& store);
  // Replaces the entry at `index`, or logs `missing` when there is none.
  template <class State>
  void replace_state_entry(const State& state, std::string_view missing, utils::MsgStore& store);

  void command_approval(const event::ExecApprovalRequest& e, utils::MsgStore& store);
  void command_begin(const event::ExecCommandBegin& e, utils::MsgStore& store);
  void command_output(const event::ExecCommandOutputDelta& e, utils::MsgStore& store);
  void command_end(const event::ExecCommandEnd& e, utils::MsgStore& store);
  void mcp_end(const event::McpToolCallEnd& e, utils::MsgStore& store);
  void patch_approval(const event::PatchChanges& e, utils::MsgStore& store);
  void patch_begin(const event::PatchChanges& e, utils::MsgStore& store);
  void patch_end(const event::PatchApplyEnd& e, utils::MsgStore& store);
  void update_plan_checklist(const event::PlanUpdate& e, utils::MsgStore& store);
  void present_plan(const event::PlanUpdate& e, utils::MsgStore& store);
  void review_end(const event::ExitedReviewMode& e, utils::MsgStore& store);

  std::string worktree_path_;
  logs::EntryIndexProvider provider_;
  std::shared_ptr<PendingPlanSlot> pending_plan_;  // null: none
  std::shared_ptr<PlanSender> plan_sender_;        // null: none

  std::optional<std::uint64_t> plan_checklist_index_;
  std::optional<ReviewState> review_;
  std::optional<StreamedText> assistant_;  // open assistant stream
  std::optional<StreamedText> thinking_;   // open thinking stream
  std::optional<std::string> last_checklist_fingerprint_;
  std::optional<std::string> last_plan_fingerprint_;
  // By call id, from a call's first event to its end event.
  std::unordered_map<std::string, CommandState> commands_;
  std::unordered_map<std::string, McpToolState> mcp_tools_;
  std::unordered_map<std::string, std::vector<PatchEntry>> patches_;
  std::unordered_map<std::string, WebSearchState> web_searches_;
  // The calls the user denied: the program's failed end of one must not hide it.
  std::unordered_map<std::string, logs::ToolStatus> denied_;
  // Told by the answer to "initialize"; the thread protocol's messages are read only in its logs.
  AppServerProtocol protocol_ = AppServerProtocol::conversation;
};

// Starts the standard-error task and the event task on `ex`, from the store's
// history on, sharing one provider that goes on after the stored entries;
// returns at once. Each published plan goes into `pending_plan` when its lock
// is free and onto `plan_sender` (either may be null). The tasks hold the
// store weakly and end with its finished message, or with the store.
void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                    std::shared_ptr<PendingPlanSlot> pending_plan, std::shared_ptr<PlanSender> plan_sender,
                    const utils::Executor& ex);

}  // namespace zq::executors::agents::codex
