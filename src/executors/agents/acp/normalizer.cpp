/*
 * Turns the lines an ACP agent writes to stdout into normalized log entries in a message store,
 * and sends its stderr through a separate normalizer that can drop known notices. Each stdout line
 * is parsed into an event and dispatched by kind: text chunks grow an open entry, tool calls and
 * their updates are merged per call id into one entry, and plans, modes, errors and the like are
 * appended. Open text, known tool calls and denials live in the normalizer between lines, so lines
 * must reach the same instance in order. Both streams take entry indexes from copies of one
 * provider.
 */
#include "executors/agents/acp/normalizer.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "executors/logs/entries.h"
#include "executors/logs/normalizer_pump.h"
#include "executors/logs/patch.h"
#include "executors/logs/stderr_processor.h"
#include "utils/async/msg_store.h"
#include "utils/text/ansi.h"
#include "utils/text/text.h"

namespace zq::executors::agents::acp {

namespace {

using Kind = AcpEvent::Kind;
namespace entry_type = logs::entry_type;

// Anything but completed or failed falls to Created, so a call still under way shows as created
// until a later update settles it.
logs::ToolStatus acp_tool_status(ToolCallStatus status) {
  switch (status) {
    case ToolCallStatus::completed: return logs::tool_status::Success{};
    case ToolCallStatus::failed: return logs::tool_status::Failed{};
    default: return logs::tool_status::Created{};
  }
}

// The entry holds the whole plan and is marked Success from the start. The caller appends it, so a
// second plan event gives a second entry and leaves the first unchanged.
logs::NormalizedEntry acp_plan_entry(const Plan& plan) {
  std::vector<logs::TodoItem> todos;
  todos.reserve(plan.entries.size());
  for (const auto& entry : plan.entries)
    todos.push_back(logs::TodoItem{entry.content, std::string(utils::json::enum_to_text(entry.status)),
                                   std::string(utils::json::enum_to_text(entry.priority))});
  return logs::make_entry(entry_type::ToolUse{"plan", logs::action::TodoManagement{std::move(todos), "update"},
                                              logs::tool_status::Success{}},
                          "Plan updated");
}

logs::NormalizedEntry acp_commands_entry(const std::vector<ProtocolRecord>& commands) {
  std::string content = "Available commands:\n";
  for (const auto& record : commands) {
    // A record that can't be read keeps its bullet with an empty name, so the list has one line
    // per record received.
    const auto command = read_protocol_record<AvailableCommand>(record);
    content += "- " + (command ? command->name : std::string()) + "\n";
  }
  return logs::system_entry(std::move(content));
}

}  // namespace

AcpLogNormalizer::AcpLogNormalizer(std::string worktree_path, logs::EntryIndexProvider provider)
    : worktree_path_(std::move(worktree_path)), provider_(std::move(provider)) {}

// A line that doesn't parse as an event is logged at debug level and dropped; it produces no entry
// and leaves the state as it was.
void AcpLogNormalizer::handle_line(std::string_view line, utils::MsgStore& store) {
  const auto trimmed = utils::trim_whitespace(line);
  auto event = parse_acp_event_line(trimmed);
  if (!event) {
    spdlog::debug("Failed to parse ACP raw log {}", trimmed);
    return;
  }
  spdlog::trace("Parsed ACP line: {}", trimmed);
  handle_event(*event, store);
}

// Tool calls, plans and Done close the open text, so the next chunk starts a new entry. Commands,
// mode, error, setup and approval events leave it open, and a later chunk still grows the earlier
// entry.
void AcpLogNormalizer::handle_event(const AcpEvent& event, utils::MsgStore& store) {
  switch (event.kind()) {
    case Kind::User:
    case Kind::Other: return;
    case Kind::SessionStart:
      // Only the first session id reaches the store; repeats are ignored.
      if (session_reported_) return;
      store.push(utils::LogMsg::session_id(event.payload<Kind::SessionStart>()));
      session_reported_ = true;
      return;
    case Kind::Message: stream_text(StreamKind::message, event.payload<Kind::Message>(), store); return;
    case Kind::Thought: stream_text(StreamKind::thought, event.payload<Kind::Thought>(), store); return;
    case Kind::ToolCall:
      if (auto call = read_protocol_record<ToolCall>(event.payload<Kind::ToolCall>())) apply_tool_call(*call, store);
      else spdlog::debug("Failed to read ACP tool call {}", utils::json::to_json(event.payload<Kind::ToolCall>()));
      return;
    case Kind::ToolUpdate: on_tool_update(event.payload<Kind::ToolUpdate>(), store); return;
    case Kind::Plan:
      // Reset before the plan is read, so even an unreadable plan ends the open text.
      streaming_ = {};
      if (auto plan = read_protocol_record<Plan>(event.payload<Kind::Plan>())) add_entry(acp_plan_entry(*plan), store);
      return;
    case Kind::AvailableCommands: add_entry(acp_commands_entry(event.payload<Kind::AvailableCommands>()), store); return;
    case Kind::CurrentMode:
      add_entry(logs::system_entry("Current mode: " + event.payload<Kind::CurrentMode>()), store);
      return;
    case Kind::RequestPermission:
      // The request carries a tool call in update form. It goes the same way as a reported call,
      // creating the entry if the id is new and refreshing it otherwise.
      if (auto request = read_protocol_record<PermissionRequest>(event.payload<Kind::RequestPermission>()))
        if (auto call = request->toolCall.into_tool_call()) apply_tool_call(*call, store);
      return;
    case Kind::ApprovalResponse: on_approval_response(event.payload<Kind::ApprovalResponse>(), store); return;
    case Kind::Error: add_entry(logs::error_entry(event.payload<Kind::Error>()), store); return;
    case Kind::SetupRequired: add_entry(logs::setup_required_entry(event.payload<Kind::SetupRequired>()), store); return;
    case Kind::Done: streaming_ = {}; return;
  }
}

// Keeps at most one of the two streams open, since a chunk of one kind closes the other: thought,
// message, thought gives three entries. Chunks "Hel" and "lo" in a row share one index, the first
// inserting "Hel" and the second replacing it with "Hello".
void AcpLogNormalizer::stream_text(StreamKind kind, const ProtocolRecord& record, utils::MsgStore& store) {
  const auto block = read_protocol_record<ContentBlock>(record);
  const std::string* chunk = block ? block->text_of_text_block() : nullptr;
  // An empty chunk (a turn's usage rides on one) neither adds nor ends anything.
  if (chunk && chunk->empty()) return;
  (kind == StreamKind::message ? streaming_.thought : streaming_.message).reset();
  // A block without text has closed the other kind by now, but adds nothing and leaves its own
  // kind open.
  if (!chunk) return;
  auto& streamed = kind == StreamKind::message ? streaming_.message : streaming_.thought;
  const bool is_new = !streamed;
  if (is_new) {
    // A lone line feed between messages would show as an empty answer.
    if (kind == StreamKind::message && *chunk == "\n") return;
    // The index is taken only here, once there is text to show, so skipped chunks use none up.
    streamed = StreamedText{logs::GrowingText(), provider_.next()};
  }
  streamed->text.append(*chunk);
  logs::NormalizedEntryType type = entry_type::AssistantMessage{};
  if (kind == StreamKind::thought) type = entry_type::Thinking{};
  logs::upsert_streamed_entry(store, streamed->entry_index, type, streamed->text, is_new);
}

void AcpLogNormalizer::on_tool_update(const ProtocolRecord& record, utils::MsgStore& store) {
  // The level is checked first because the JSON argument would otherwise be built even with
  // tracing off.
  if (spdlog::should_log(spdlog::level::trace))
    spdlog::trace("Got tool call update: {}", utils::json::to_json(record));
  auto update = read_protocol_record<ToolCallUpdate>(record);
  // An update may leave out the title. The one stored under its id is filled in before the
  // conversion, or an empty one if the id is unknown.
  if (update && !update->title) {
    const auto known = tool_calls_.find(update->toolCallId);
    update->title = known == tool_calls_.end() ? std::string() : known->second.title;
  }
  std::optional<ToolCall> call;
  if (update) call = update->into_tool_call();
  if (!call) {
    spdlog::debug("Failed to convert tool call update to ToolCall");
    return;
  }
  // An update's empty list says the call has no content (a finished command
  // without output), where a left-out one keeps what was shown.
  if (update->content && update->content->empty())
    if (const auto known = tool_calls_.find(update->toolCallId); known != tool_calls_.end()) known->second.content.clear();
  // Any clearing of stored content has to come before this call, which merges the update into the
  // stored data and renders the result.
  apply_tool_call(*call, store);
}

// The first sight of a call id takes an index and inserts an entry; later calls with that id reuse
// the index and replace the entry. Open text is closed first, so text after the call appears as an
// entry of its own.
void AcpLogNormalizer::apply_tool_call(const ToolCall& call, utils::MsgStore& store) {
  streaming_ = {};
  auto [it, is_new] = tool_calls_.try_emplace(call.toolCallId);
  auto& data = it->second;
  if (is_new) data.entry_index = provider_.next();
  // Merge first: action, content, title and status below are all read from the accumulated data,
  // not from this one call.
  data.merge(call, worktree_path_);
  auto action = acp_action_type(data);
  auto content = acp_tool_entry_content(data);
  // A recorded denial outranks the reported status, so a denied call that later reports failed or
  // completed still shows as denied.
  const auto denied = denied_.find(call.toolCallId);
  auto entry =
      logs::make_entry(entry_type::ToolUse{data.title, std::move(action),
                                           denied != denied_.end() ? denied->second : acp_tool_status(data.status)},
                       std::move(content), logs::tool_call_metadata(data.id));
  logs::upsert_normalized_entry(store, data.entry_index, std::move(entry), is_new);
}

// A denial is remembered by call id for apply_tool_call, which shows it the next time that call is
// rendered, and is also added at once as a feedback entry. Any other answer just removes an
// earlier denial.
void AcpLogNormalizer::on_approval_response(const ApprovalResponse& response, utils::MsgStore& store) {
  spdlog::trace("Received approval response: {}", utils::json::to_json(response));
  if (response.status.kind != utils::ApprovalStatus::Kind::denied) {
    denied_.erase(response.tool_call_id);
    return;
  }
  if (auto status = logs::ToolStatus::from_approval_status(response.status))
    denied_.insert_or_assign(response.tool_call_id, std::move(*status));
  std::string denied_tool;
  // The name comes from the call id if one can be read from it, else from the stored title. For an
  // unknown call it stays empty.
  if (const auto known = tool_calls_.find(response.tool_call_id); known != tool_calls_.end())
    denied_tool = tool_name_from_call_id(known->second.id).value_or(known->second.title);
  // The default text stands in only for an absent reason; a blank one is trimmed to an empty
  // string.
  const std::string reason = response.status.reason.value_or("User denied this tool use request");
  add_entry(
      logs::make_entry(entry_type::UserFeedback{std::move(denied_tool)}, std::string(utils::trim_whitespace(reason))),
      store);
}

// For entries that are never revised: the index isn't kept, so nothing here can update them later.
void AcpLogNormalizer::add_entry(logs::NormalizedEntry entry, utils::MsgStore& store) {
  logs::add_normalized_entry(store, provider_, std::move(entry));
}

void normalize_acp_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, logs::EntryIndexProvider provider,
                               std::span<const std::string_view> suppressed, const utils::Executor& ex) {
  // Copied into owned strings because the filter is handed on and may run after the caller's views
  // are gone.
  std::vector<std::string> patterns(suppressed.begin(), suppressed.end());
  auto filter = [patterns = std::move(patterns)](std::vector<std::string>& lines) {
    // A pattern matches anywhere in a line, with case counting, and removes the whole line.
    std::erase_if(lines, [&](const std::string& line) {
      for (const auto& pattern : patterns)
        if (line.find(pattern) != std::string::npos) return true;
      return false;
    });
    // The blank lines between notices are no error by themselves.
    if (std::ranges::all_of(lines, [](const std::string& line) { return utils::trim_whitespace(line).empty(); }))
      lines.clear();
  };
  logs::normalize_stderr_logs(store, logs::stderr_processor(std::move(provider), std::move(filter)), ex);
}

void normalize_logs_with_suppressed_stderr_patterns(const std::shared_ptr<utils::MsgStore>& store,
                                                    const std::filesystem::path& worktree_path,
                                                    std::span<const std::string_view> suppressed,
                                                    const utils::Executor& ex) {
  // Created before either normalizer starts, so that both number their entries from the same
  // starting point in the store.
  const auto provider = logs::EntryIndexProvider::start_from(*store);
  if (suppressed.empty()) logs::normalize_stderr_logs(store, provider, ex);
  else normalize_acp_stderr_logs(store, provider, suppressed, ex);
  AcpLogNormalizer normalizer(utils::utf8_lossy(worktree_path.string()), provider);
  // The callback owns the normalizer, which keeps its state from line to line, and is mutable
  // because handling a line changes that state.
  logs::spawn_normalizer(ex, store, store->stdout_lines_stream(), "acp event normalizer",
                         [normalizer = std::move(normalizer)](const std::string& line, utils::MsgStore& store) mutable {
                           normalizer.handle_line(line, store);
                         });
}

}  // namespace zq::executors::agents::acp
