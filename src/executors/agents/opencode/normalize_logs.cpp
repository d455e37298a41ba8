/*
 * Turns an OpenCode run's stored output into conversation entries. Each stdout line is parsed as
 * an executor event and dispatched by type to a handler, which adds an entry through the LogState,
 * pushes the session id, or ignores the event; standard error goes through its own processor. Both
 * paths draw entry indexes from one provider, so their entries can interleave without colliding.
 */
#include "executors/agents/opencode/config.h"
#include "executors/agents/opencode/executor_event.h"
#include "executors/agents/opencode/log_state.h"
#include "executors/logs/entries.h"
#include "executors/logs/normalizer_pump.h"
#include "executors/logs/stderr_processor.h"
#include "executors/sdd/detector.h"
#include "utils/async/msg_store.h"
#include "utils/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zq::executors::agents::opencode {

namespace {

// The first match wins: an embedded tree is preferred to a plan id, and text with neither becomes
// a plain plan. The tree and the id are therefore not set together.
logs::ActionType opencode_plan_action(const std::string& plan) {
  if (auto tree = sdd::extract_sdd_tree_json_raw(plan)) return logs::action::SddPlanPresentation{plan, std::nullopt, tree};
  if (auto id = sdd::extract_sdd_plan_id(plan)) return logs::action::SddPlanPresentation{plan, id, std::nullopt};
  return logs::action::PlanPresentation{plan};
}

// The normalizer of one execution's log lines: its LogState and whether the
// session id was reported.
struct OpencodeLineNormalizer {
  LogState state;
  std::string worktree;
  bool session_reported = false;

  void handle_line(std::string_view line, utils::MsgStore& store) {
    auto event = parse_event_line(line);
    if (!event) {
      // A line that is no event is still shown, trimmed, as a system entry; a blank one leaves no
      // trace.
      const auto trimmed = utils::trim_whitespace(line);
      if (!trimmed.empty()) state.add_entry(logs::system_entry(std::string(trimmed)), store);
      return;
    }
    // The visit passes a mutable reference, so handlers can move strings out of the event, which
    // dies with this call.
    std::visit([&](auto& record) { handle(record, store); }, static_cast<OpencodeExecutorEvent::variant&>(*event));
  }

  void handle(const executor_event::StartupLog&, utils::MsgStore&) {}
  void handle(const executor_event::Done&, utils::MsgStore&) {}
  void handle(executor_event::SessionStart& record, utils::MsgStore& store) {
    // Later session starts are dropped: the store gets one id per normalizer.
    if (session_reported) return;
    session_reported = true;
    store.push(utils::LogMsg::session_id(std::move(record.session_id)));
  }
  void handle(executor_event::SlashCommandResult& record, utils::MsgStore& store) {
    state.add_entry(logs::make_entry(logs::entry_type::AssistantMessage{}, std::move(record.message)), store);
  }
  void handle(const executor_event::SdkEvent& record, utils::MsgStore& store) {
    state.handle_sdk_event(record.event, worktree, store);
  }
  void handle(const executor_event::TokenUsage& record, utils::MsgStore& store) {
    state.add_entry(
        logs::make_entry(
            logs::TokenUsageInfo{record.total_tokens, record.model_context_window, std::nullopt, std::nullopt},
            fmt::format("Tokens used: {} / Context window: {}", record.total_tokens, record.model_context_window)),
        store);
  }
  void handle(const executor_event::ApprovalResponse& record, utils::MsgStore& store) {
    state.handle_approval_response(record.tool_call_id, record.status, worktree, store);
  }
  void handle(executor_event::SystemMessage& record, utils::MsgStore& store) {
    state.add_entry(logs::system_entry(std::move(record.content)), store);
  }
  void handle(executor_event::PlanPresentation& record, utils::MsgStore& store) {
    // Must run before record.plan is moved into the entry below, as it reads the plan text.
    auto action = opencode_plan_action(record.plan);
    state.add_entry(logs::make_entry(logs::entry_type::ToolUse{"plan", std::move(action), logs::tool_status::Created{}},
                                     std::move(record.plan), logs::tool_call_metadata(record.synthetic_call_id)),
                    store);
  }
  void handle(executor_event::Error& record, utils::MsgStore& store) {
    state.add_entry(logs::error_entry(std::move(record.message)), store);
  }
};

}  // namespace

void Opencode::normalize_logs(const std::shared_ptr<utils::MsgStore>& store,
                              const std::filesystem::path& worktree_path, const utils::Executor& ex) const {
  // Numbering continues after the entries already stored: with one at index 2, the next gets 3.
  const auto provider = logs::EntryIndexProvider::start_from(*store);
  logs::normalize_stderr_logs(store, provider, ex);
  OpencodeLineNormalizer normalizer{LogState(provider), worktree_path.string()};
  logs::spawn_normalizer(ex, store, store->stdout_lines_stream(), "opencode normalizer",
                         [normalizer = std::move(normalizer)](const std::string& line, utils::MsgStore& store) mutable {
                           normalizer.handle_line(line, store);
                         });
}

}  // namespace zq::executors::agents::opencode
