/*
 * Turns logged server events and approval outcomes into entries of a MsgStore. handle_sdk_event
 * parses each node and passes it to the handler for its kind, which either adds a one-off entry or
 * rewrites an entry whose index it has kept, as for streamed texts, tool calls and the to-do list.
 * Handlers meet through shared maps: message roles and part kinds stored by updates decide how
 * later deltas are shown, and approvals and tool parts find each other by call id in whichever
 * order they arrive.
 */
#include "executors/agents/opencode/log_state.h"

#include "executors/logs/entries.h"
#include "executors/logs/patch.h"
#include "utils/async/msg_store.h"
#include "utils/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace zq::executors::agents::opencode {

namespace {

bool opencode_blank(std::string_view text) { return utils::trim_whitespace(text).empty(); }

// Folds missing and whitespace-only text into nothing, so callers test one case; other text comes
// back untrimmed.
std::optional<std::string> opencode_not_blank(const std::optional<std::string>& text) {
  if (!text || opencode_blank(*text)) return std::nullopt;
  return text;
}

}  // namespace

std::string retry_wait_text(std::uint64_t next_ms, std::chrono::system_clock::time_point now) {
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The subtraction is signed so that a time already past gives a negative number instead of
  // wrapping to a huge wait.
  const auto left_ms = static_cast<std::int64_t>(next_ms) - now_ms;
  if (left_ms <= 0) return "retrying now";
  // Rounds up, so a wait still running never reads as 0s: 1 ms left gives 1s, and 59001 ms gives
  // 60 seconds, shown as "next in 1m 0s".
  const auto seconds = (left_ms + 999) / 1000;
  if (seconds < 60) return fmt::format("next in {}s", seconds);
  return fmt::format("next in {}m {}s", seconds / 60, seconds % 60);
}

std::string fingerprint_todos(const std::vector<SdkTodo>& todos) {
  std::vector<std::string> items;
  items.reserve(todos.size());
  for (const auto& t : todos) items.push_back(fmt::format("{}:{}:{}:{}", t.id, t.status, t.priority, t.content));
  std::sort(items.begin(), items.end());
  return fmt::format("{}", fmt::join(items, "|"));
}

void LogState::add_entry(logs::NormalizedEntry entry, utils::MsgStore& store) {
  logs::add_normalized_entry(store, index_provider_, std::move(entry));
}

void LogState::handle_sdk_event(const utils::json::Node& event, std::string_view worktree_path,
                                utils::MsgStore& store) {
  using sdk_event::Kind;
  auto parsed = SdkEvent::parse(event);
  if (!parsed) {
    const auto text = utils::json::to_json(event);
    if (!opencode_blank(text)) add_entry(logs::system_entry("Unrecognized OpenCode SDK event: " + text), store);
    return;
  }
  switch (parsed->kind()) {
    case Kind::MessageUpdated: on_message_updated(std::get<MessageUpdatedEvent>(*parsed).info, store); return;
    case Kind::MessagePartUpdated:
      on_part_updated(std::get<MessagePartUpdatedEvent>(*parsed), worktree_path, store);
      return;
    case Kind::MessagePartDelta: on_part_delta(std::get<MessagePartDeltaEvent>(*parsed), store); return;
    case Kind::PermissionAsked:
      on_permission_asked(std::get<PermissionAskedEvent>(*parsed), worktree_path, store);
      return;
    case Kind::SessionStatus: on_session_status(std::get<SessionStatusEvent>(*parsed).status, store); return;
    case Kind::SessionCompacted: add_entry(logs::system_entry("Session compacted"), store); return;
    case Kind::SessionError: on_session_error(std::get<SessionErrorEvent>(*parsed), store); return;
    case Kind::TodoUpdated: handle_todo_updated(std::get<TodoUpdatedEvent>(*parsed), store); return;
    case Kind::Unknown: {
      // The server has many more kinds (session.updated, …) that show nothing here.
      const auto& envelope = std::get<SdkEventEnvelope>(*parsed);
      // insert reports true only for a type not seen before, so a type that arrives a hundred
      // times leaves one debug line.
      if (unknown_types_.insert(envelope.type_).second)
        spdlog::debug("OpenCode SDK event type `{}` is not shown", envelope.type_);
      return;
    }
    // These kinds are known but add nothing; entries already shown for a removed message or part
    // stay. With no default label, a compiler can warn when a new kind is not handled.
    case Kind::MessageRemoved:
    case Kind::MessagePartRemoved:
    case Kind::PermissionReplied:
    case Kind::SessionIdle:
    case Kind::SessionDiff:
    case Kind::CommandExecuted:
    case Kind::TuiSessionSelect: return;
  }
}

void LogState::on_message_updated(const MessageInfo& info, utils::MsgStore& store) {
  // Stored before the early return below, because the role is needed for every message, not just
  // until the model is announced: text parts and deltas look it up.
  message_roles_.insert_or_assign(info.id, info.role);
  if (model_reported_) return;
  std::optional<std::pair<std::string, std::string>> model;  // model id, provider id
  // The nested model wins; the flat fields count only when both ids are there. When neither form
  // is complete the flag stays false, so a later message can still announce the model.
  if (info.model) model.emplace(info.model->modelID, info.model->providerID);
  else if (info.modelID && info.providerID) model.emplace(*info.modelID, *info.providerID);
  if (!model) return;
  add_entry(logs::system_entry(fmt::format("model: {}  provider: {}", model->first, model->second)), store);
  model_reported_ = true;
}

void LogState::on_part_updated(const MessagePartUpdatedEvent& event, std::string_view worktree_path,
                               utils::MsgStore& store) {
  const auto& part = event.part;
  switch (part.kind()) {
    case part::Tag::text: {
      // Text and reasoning are fetched by position, so 0 and 1 must keep matching the order of the
      // part variant's alternatives.
      const auto& text = std::get<0>(part);
      const auto key = text.id.value_or(text.messageID);
      // Recorded before the role check, so that later deltas know the kind even if this update is
      // skipped; on_part_delta checks the role itself.
      part_kinds_.insert_or_assign(key, part::Tag::text);
      const auto role = message_roles_.find(text.messageID);
      // A message whose role is not known yet is treated like a user's. Its text is skipped, not
      // held back, so the role has to arrive before the text.
      if (role == message_roles_.end() || role->second != MessageRole::assistant) {
        spdlog::debug("Skipping text part for non-assistant message_id {}", text.messageID);
        return;
      }
      // With a delta the chunk is appended; without one the part's whole text replaces what has
      // been streamed.
      upsert_streaming_text(event.delta.value_or(text.text), logs::entry_type::AssistantMessage{}, key, text_streams_,
                            event.delta.has_value(), store);
      return;
    }
    case part::Tag::reasoning: {
      const auto& text = std::get<1>(part);
      const auto key = text.id.value_or(text.messageID);
      part_kinds_.insert_or_assign(key, part::Tag::reasoning);
      // Reasoning is shown without looking up the message's role, unlike text.
      upsert_streaming_text(event.delta.value_or(text.text), logs::entry_type::Thinking{}, key, reasoning_streams_,
                            event.delta.has_value(), store);
      return;
    }
    case part::Tag::tool: on_tool_part(std::get<ToolPart>(part), worktree_path, store); return;
    case part::Tag::other: return;
  }
}

void LogState::on_part_delta(const MessagePartDeltaEvent& event, utils::MsgStore& store) {
  if (event.field != "text") return;
  // A part is announced before its deltas; one that was not is taken as text.
  const auto known = part_kinds_.find(event.partID);
  const auto kind = known == part_kinds_.end() ? part::Tag::text : known->second;
  if (kind == part::Tag::reasoning) {
    upsert_streaming_text(event.delta, logs::entry_type::Thinking{}, event.partID, reasoning_streams_, true, store);
    return;
  }
  if (kind != part::Tag::text) return;
  // The same role rule as for whole text parts, so a user's own prompt does not appear as an
  // assistant message.
  const auto role = message_roles_.find(event.messageID);
  if (role == message_roles_.end() || role->second != MessageRole::assistant) return;
  upsert_streaming_text(event.delta, logs::entry_type::AssistantMessage{}, event.partID, text_streams_, true, store);
}

// Keeps one entry per part key. Appending "Hel" and then "lo" adds an entry and replaces it with
// "Hello" at the same index; a whole-text update of "Hello" then changes nothing, while "Hello!"
// replaces the text.
void LogState::upsert_streaming_text(const std::string& chunk, logs::NormalizedEntryType type,
                                     const std::string& part_key, std::map<std::string, StreamingText>& streams,
                                     bool append, utils::MsgStore& store) {
  // An empty chunk neither opens an entry nor clears one that has text.
  if (chunk.empty()) return;
  auto found = streams.find(part_key);
  const bool created = found == streams.end();
  if (created) {
    // A lone newline does not open a stream and is not remembered: "\n" followed by "Hi" starts
    // the entry with "Hi".
    if (chunk == "\n") return;
    // The index is taken once, when the stream opens, so the text keeps its place even if other
    // entries are added while it grows.
    found = streams.emplace(part_key, StreamingText{logs::GrowingText(), index_provider_.next()}).first;
  }
  auto& stream = found->second;
  // The part's last update repeats the whole text its deltas streamed.
  if (!created && !append && stream.text.text() == chunk) return;
  if (append) stream.text.append(chunk);
  else stream.text.assign(chunk);
  logs::upsert_streamed_entry(store, stream.index, type, stream.text, created);
}

ToolCallState& LogState::tool_call(const std::string& call_id) {
  // Builds the state only if the id is new. The reference stays valid while other calls are added,
  // since std::map does not move its elements.
  return tool_calls_.try_emplace(call_id, call_id).first->second;
}

void LogState::render_tool_call(ToolCallState& call, std::string_view worktree_path, utils::MsgStore& store) {
  auto entry = call.to_normalized_entry(worktree_path);
  if (call.entry_index) {
    logs::replace_normalized_entry(store, *call.entry_index, std::move(entry));
  } else {
    call.entry_index = logs::add_normalized_entry(store, index_provider_, std::move(entry));
  }
}

void LogState::on_tool_part(const ToolPart& part, std::string_view worktree_path, utils::MsgStore& store) {
  // Calls are keyed by id, so parts with a blank one would all merge into a single entry.
  if (opencode_blank(part.callID)) {
    spdlog::debug("Skipping tool part with empty call_id for message_id {}", part.messageID);
    return;
  }
  auto& call = tool_call(part.callID);
  // The outcome can arrive before the call's first part; handle_approval_response has then left it
  // in approvals_, and it is picked up here.
  if (!call.approval)
    if (const auto found = approvals_.find(part.callID); found != approvals_.end()) call.approval = found->second;
  call.set_tool_name(part.tool);
  std::visit(
      [&](const auto& state) {
        using S = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<S, tool_state::Pending>) {
          call.run_state = ToolRunState::pending;
          call.apply_update(state.input, std::nullopt, std::nullopt, std::nullopt);
        } else if constexpr (std::is_same_v<S, tool_state::Running>) {
          call.run_state = ToolRunState::running;
          // A blank title is ignored, so it cannot wipe out one set earlier.
          if (auto title = opencode_not_blank(state.title)) call.title = std::move(title);
          call.apply_update(state.input, std::nullopt, state.metadata, std::nullopt);
        } else if constexpr (std::is_same_v<S, tool_state::Completed>) {
          call.run_state = ToolRunState::completed;
          if (auto title = opencode_not_blank(state.title)) call.title = std::move(title);
          call.apply_update(state.input, state.output, state.metadata, std::nullopt);
        } else if constexpr (std::is_same_v<S, tool_state::Error>) {
          call.run_state = ToolRunState::error;
          call.apply_update(state.input, std::nullopt, state.metadata, opencode_not_blank(state.error));
        } else {
          // Any other state leaves run_state as it was and brings no new data, but the call is
          // still rendered below.
          call.apply_update(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        }
      },
      static_cast<const ToolStateUpdate::variant&>(part.state));
  render_tool_call(call, worktree_path, store);
}

void LogState::on_permission_asked(const PermissionAskedEvent& event, std::string_view worktree_path,
                                   utils::MsgStore& store) {
  // Without a tool there is no call to attach the request to, so it gets an entry of its own.
  if (!event.tool) {
    add_entry(logs::system_entry("OpenCode permission requested: " + event.permission), store);
    return;
  }
  const auto call_id = utils::trim_whitespace(event.tool->callID);
  if (call_id.empty()) return;
  auto& call = tool_call(std::string(call_id));
  if (call.tool_name == "tool") call.set_tool_name(event.permission);
  const auto& metadata = event.metadata.get();
  if (auto* generic = std::get_if<tool_details::Generic>(&call.details); generic && !generic->metadata &&
                                                                         !metadata.is_null())
    generic->metadata = event.metadata;
  // The path is only filled in when missing: first from the metadata, then from the patterns.
  if (auto* edit = std::get_if<tool_details::FileEdit>(&call.details); edit && !edit->path) {
    std::optional<std::string> path;
    if (metadata.is_object()) {
      for (const char* key : {"filePath", "filepath", "path", "file"}) {
        const auto found = metadata.find(key);
        // Absent keys and values that are not strings are passed over. The first string found ends
        // the search, and if it is blank the patterns decide.
        if (found == metadata.end() || !found->is_string()) continue;
        auto text = found->get<std::string>();
        if (!opencode_blank(text)) path = std::move(text);
        break;
      }
    }
    if (!path)
      for (const auto& pattern : event.patterns) {
        const auto trimmed = utils::trim_whitespace(pattern);
        if (trimmed.empty() || trimmed.find_first_of("*?") != std::string_view::npos) continue;
        path = std::string(trimmed);
        break;
      }
    if (path) edit->path = std::move(path);
  }
  // A diff replaces an existing one only if it is longer, so a shorter one sent with the request
  // cannot displace a fuller one.
  if (auto diff = extract_diff(event.metadata); diff && !opencode_blank(*diff))
    if (auto* edit = std::get_if<tool_details::FileEdit>(&call.details);
        edit && (!edit->diff || edit->diff->size() < diff->size()))
      edit->diff = std::move(diff);
  // Rendered even if the request itself created the call, so the entry is visible before any tool
  // part arrives.
  render_tool_call(call, worktree_path, store);
}

void LogState::on_session_status(const SessionStatus& status, utils::MsgStore& store) {
  const auto* retry = std::get_if<session_status::Retry>(&status);
  if (!retry) return;
  // The server may repeat a status, so the key holds what identifies the retry and leaves out the
  // remaining wait, which changes with the clock. Only the latest key is compared, and the wait
  // shown is the one at the first report.
  auto key = fmt::format("{}:{}:{}", retry->attempt, retry->next, retry->message);
  if (key == last_retry_key_) return;
  last_retry_key_ = std::move(key);
  add_entry(logs::system_entry(fmt::format("OpenCode retry (attempt {}): {} ({})", retry->attempt, retry->message,
                                           retry_wait_text(retry->next, wall_clock_()))),
            store);
}

void LogState::on_session_error(const SessionErrorEvent& event, utils::MsgStore& store) {
  const auto error_entry = [](std::string content, logs::NormalizedEntryError type) {
    return logs::make_entry(logs::entry_type::ErrorMessage{std::move(type)}, std::move(content));
  };
  if (!event.error) {
    add_entry(error_entry("OpenCode session error", logs::entry_error::Other{}), store);
    return;
  }
  const auto whole = fmt::format("OpenCode session error: {}", utils::json::to_json(event.error->value));
  if (event.error->name() == "ProviderAuthError") {
    // An authentication failure shows the error's own message if it has one, else the whole JSON,
    // and is typed as SetupRequired. Other errors always show the JSON.
    add_entry(error_entry(event.error->message().value_or(whole), logs::entry_error::SetupRequired{}), store);
    return;
  }
  add_entry(error_entry(whole, logs::entry_error::Other{}), store);
}

void LogState::handle_todo_updated(const TodoUpdatedEvent& event, utils::MsgStore& store) {
  auto fingerprint = fingerprint_todos(event.todos);
  // Items that were merely reordered count as unchanged. A first list that is empty still gets an
  // entry, since its fingerprint "" differs from having no fingerprint at all.
  if (fingerprint == last_todo_fingerprint_) return;
  last_todo_fingerprint_ = std::move(fingerprint);
  std::vector<logs::TodoItem> items;
  items.reserve(event.todos.size());
  for (const auto& t : event.todos) items.push_back(logs::TodoItem{t.content, t.status, t.priority});
  auto entry =
      logs::make_entry(logs::entry_type::ToolUse{"todo", logs::action::TodoManagement{std::move(items), "update"},
                                                 logs::tool_status::Success{}},
                       "TODO list updated");
  // There is one to-do entry per LogState; later lists rewrite it where it first appeared.
  if (todo_entry_index_) logs::replace_normalized_entry(store, *todo_entry_index_, std::move(entry));
  else todo_entry_index_ = logs::add_normalized_entry(store, index_provider_, std::move(entry));
}

void LogState::handle_approval_response(const std::string& tool_call_id, const utils::ApprovalStatus& status,
                                        std::string_view worktree_path, utils::MsgStore& store) {
  // Kept even when no such call is known yet, so that on_tool_part can apply it later.
  approvals_.insert_or_assign(tool_call_id, status);
  const auto found = tool_calls_.find(tool_call_id);
  if (status.kind == utils::ApprovalStatus::Kind::denied) {
    // A denial is reported at once, under the name "tool" if the call has not been seen.
    const std::string name = found == tool_calls_.end() ? "tool" : found->second.tool_name;
    const std::string given = status.reason.value_or("User denied this tool use request");
    add_entry(logs::make_entry(logs::entry_type::UserFeedback{name}, std::string(utils::trim_whitespace(given))),
              store);
  }
  if (found == tool_calls_.end()) return;
  found->second.approval = status;
  // A call without an entry is not rendered here; its first render will already carry the
  // approval.
  if (found->second.entry_index) render_tool_call(found->second, worktree_path, store);
}

}  // namespace zq::executors::agents::opencode
