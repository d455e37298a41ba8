// Turns the AcpEvent lines of one Gemini CLI, Qwen Code or Copilot CLI run
// into its conversation: streamed message and thought text, one tool-use
// entry per tool call rewritten in place as its pieces arrive, plans, notices,
// denials, errors and the session id, pushed as patches into the run's
// message store; and the run's standard error as error entries. The
// AcpLogNormalizer belongs to the one event task of a run and is not
// thread-safe; it shares only the entry-index provider (an atomic counter)
// with the standard-error task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "executors/agents/acp/event.h"
#include "executors/agents/acp/tool_mapping.h"
#include "executors/logs/entry.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/patch.h"
#include "utils/async/runtime.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::agents::acp {

// A message or thought being streamed: its text so far and its entry.
struct StreamedText {
  logs::GrowingText text;
  std::uint64_t entry_index = 0;
};

struct StreamingState {
  std::optional<StreamedText> message;
  std::optional<StreamedText> thought;
};

class AcpLogNormalizer {
 public:
  AcpLogNormalizer(std::string worktree_path, logs::EntryIndexProvider provider);

  // One line of the log; a line that does not decode is logged and skipped.
  void handle_line(std::string_view line, utils::MsgStore& store);
  void handle_event(const AcpEvent& event, utils::MsgStore& store);

 private:
  enum class StreamKind { message, thought };
  void stream_text(StreamKind kind, const ProtocolRecord& block, utils::MsgStore& store);
  void apply_tool_call(const ToolCall& call, utils::MsgStore& store);
  void on_tool_update(const ProtocolRecord& record, utils::MsgStore& store);
  void on_approval_response(const ApprovalResponse& response, utils::MsgStore& store);
  void add_entry(logs::NormalizedEntry entry, utils::MsgStore& store);

  std::string worktree_path_;
  logs::EntryIndexProvider provider_;
  StreamingState streaming_;
  // By tool call id; a record's entry index is taken when it is created.
  std::unordered_map<std::string, PartialToolCallData> tool_calls_;
  // The calls the user denied: the agent's failed update of one must not hide it.
  std::unordered_map<std::string, logs::ToolStatus> denied_;
  bool session_reported_ = false;
};

// The standard error as error entries, every line that holds one of
// `suppressed` (as a plain, case-sensitive substring) dropped.
void normalize_acp_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, logs::EntryIndexProvider provider,
                               std::span<const std::string_view> suppressed, const utils::Executor& ex);

// Starts the event task and a standard-error task on `ex`, from the store's
// history on, sharing one provider that goes on after the stored entries;
// returns at once. Without patterns the standard error goes through the
// generic normalizer. The tasks hold the store weakly and end with its
// finished message, or with the store.
void normalize_logs_with_suppressed_stderr_patterns(const std::shared_ptr<utils::MsgStore>& store,
                                                    const std::filesystem::path& worktree_path,
                                                    std::span<const std::string_view> suppressed,
                                                    const utils::Executor& ex);

}  // namespace zq::executors::agents::acp
