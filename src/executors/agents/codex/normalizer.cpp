/*
 * Turns a Codex run's log lines into the conversation entries, session ids and patches pushed to
 * the message store. `handle_line` sorts out the log's own records, answers to requests and
 * session lines, then passes events to `handle_event`; messages of the thread protocol are first
 * translated into the same events, so both protocols share one path. Calls that run over several
 * events keep a state under their call id: a begin or approval event adds an entry and remembers
 * its index, and later events rewrite that entry in place. Denials are remembered by call id as
 * well, so an approval line has to come before the end of its call to affect the status shown.
 */
#include "executors/agents/codex/normalizer.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "executors/agents/codex/plan_review.h"
#include "executors/agents/codex/session_handler.h"
#include "executors/agents/codex/thread_events.h"
#include "executors/logs/entries.h"
#include "executors/logs/normalizer_pump.h"
#include "executors/logs/patch.h"
#include "executors/logs/stderr_processor.h"
#include "executors/sdd/plan_presentation.h"
#include "utils/async/msg_store.h"
#include "utils/fs/path.h"
#include "utils/text/base64url.h"
#include "utils/text/regex.h"

namespace zq::executors::agents::codex {

namespace {

using Node = utils::json::Node;
namespace entry_type = logs::entry_type;

// A new kind needs three changes: a value here, its wire name in `normalizer_event_kind`, and a
// case in `handle_event`. Without the name the event is silently ignored.
enum class EventKind {
  error,
  warning,
  context_compacted,
  token_count,
  agent_message,
  agent_message_delta,
  agent_reasoning,
  agent_reasoning_delta,
  agent_reasoning_section_break,
  session_configured,
  mcp_tool_call_begin,
  mcp_tool_call_end,
  web_search_begin,
  web_search_end,
  exec_command_begin,
  exec_command_output_delta,
  exec_command_end,
  view_image_tool_call,
  exec_approval_request,
  apply_patch_approval_request,
  patch_apply_begin,
  patch_apply_end,
  background_event,
  stream_error,
  plan_update,
  entered_review_mode,
  exited_review_mode,
};

// The map is built on the first call; its string_view keys point at literals, so they stay valid
// for the whole run.
std::optional<EventKind> normalizer_event_kind(std::string_view type) {
  static const std::unordered_map<std::string_view, EventKind> kinds{
      {"error", EventKind::error},
      {"warning", EventKind::warning},
      {"context_compacted", EventKind::context_compacted},
      {"token_count", EventKind::token_count},
      {"agent_message", EventKind::agent_message},
      {"agent_message_delta", EventKind::agent_message_delta},
      {"agent_reasoning", EventKind::agent_reasoning},
      {"agent_reasoning_delta", EventKind::agent_reasoning_delta},
      {"agent_reasoning_section_break", EventKind::agent_reasoning_section_break},
      {"session_configured", EventKind::session_configured},
      {"mcp_tool_call_begin", EventKind::mcp_tool_call_begin},
      {"mcp_tool_call_end", EventKind::mcp_tool_call_end},
      {"web_search_begin", EventKind::web_search_begin},
      {"web_search_end", EventKind::web_search_end},
      {"exec_command_begin", EventKind::exec_command_begin},
      {"exec_command_output_delta", EventKind::exec_command_output_delta},
      {"exec_command_end", EventKind::exec_command_end},
      {"view_image_tool_call", EventKind::view_image_tool_call},
      {"exec_approval_request", EventKind::exec_approval_request},
      {"apply_patch_approval_request", EventKind::apply_patch_approval_request},
      {"patch_apply_begin", EventKind::patch_apply_begin},
      {"patch_apply_end", EventKind::patch_apply_end},
      {"background_event", EventKind::background_event},
      {"stream_error", EventKind::stream_error},
      {"plan_update", EventKind::plan_update},
      {"entered_review_mode", EventKind::entered_review_mode},
      {"exited_review_mode", EventKind::exited_review_mode},
  };
  const auto found = kinds.find(type);
  if (found == kinds.end()) return std::nullopt;
  return found->second;
}

// Drops the reason for a failed read, so callers treat a payload of the wrong shape as an event to
// skip.
template <class T>
std::optional<T> normalizer_read(const Node& node) {
  auto read = utils::json::from_node<T>(node);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// The first 36 characters after the session prefix, when they are a UUID.
const utils::Regex& session_id_regex() {
  // Anchored only at the start, so the closing quote and the rest of the line may follow the id.
  static const utils::Regex regex = utils::Regex::compile_builtin(
      "^([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})");
  return regex;
}

// The debug form of an optional error info: "None", or "Some(" its JSON ")".
std::string normalizer_error_info(const std::optional<utils::json::Value>& info) {
  if (!info) return "None";
  return "Some(" + info->get().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + ")";
}

// Nothing is quoted, so {"ls", "-l", "my dir"} gives "ls -l my dir": a text to show, not one to
// run. A list that is empty or holds only empty strings gives an empty string, which the command
// handlers test for.
std::string normalizer_join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

// An MCP call's outcome: its status and the result shown.
std::pair<logs::ToolStatus, logs::ToolResult> normalizer_mcp_outcome(const event::McpResult& result) {
  // The string alternative is a call that failed outright and has no content, so its text becomes
  // the result.
  if (const auto* error = std::get_if<std::string>(&result))
    return {logs::tool_status::Failed{}, logs::ToolResult::markdown(*error)};
  const auto& call = std::get<event::CallToolResult>(result);
  logs::ToolStatus status = logs::tool_status::Success{};
  // A call can answer and still report an error of its own; an absent flag counts as success.
  if (call.isError.value_or(false)) status = logs::tool_status::Failed{};
  // Markdown is used only when each item is an object with type "text" and a string text. Items
  // "a" and "b" give "a\nb"; a single image among them drops the collected text and sends the
  // whole content down the JSON path. An empty list counts as all text and gives an empty markdown
  // result, even when there is structured content.
  bool all_text = true;
  std::string text;
  for (std::size_t i = 0; i < call.content.size() && all_text; ++i) {
    const auto& item = call.content[i].get();
    const auto type = item.is_object() ? item.find("type") : item.end();
    const auto body = item.is_object() ? item.find("text") : item.end();
    all_text = type != item.end() && *type == "text" && body != item.end() && body->is_string();
    if (!all_text) break;
    if (i) text += '\n';
    text += body->get_ref<const std::string&>();
  }
  if (all_text) return {std::move(status), logs::ToolResult::markdown(std::move(text))};
  // Structured content is preferred over the raw items, which are otherwise copied into one array
  // in their order.
  utils::json::Value value = call.structuredContent ? *call.structuredContent : [&] {
    auto array = nlohmann::ordered_json::array();
    for (const auto& item : call.content) array.push_back(item.get());
    return utils::json::Value(std::move(array));
  }();
  return {std::move(status), logs::ToolResult{logs::result_type::Json{}, std::move(value)}};
}

}  // namespace

// Either plan pointer may be null: `present_plan` tests each on its own and still shows the plan.
LogState::LogState(std::string worktree_path, logs::EntryIndexProvider provider,
                   std::shared_ptr<PendingPlanSlot> pending_plan, std::shared_ptr<PlanSender> plan_sender)
    : worktree_path_(std::move(worktree_path)),
      provider_(std::move(provider)),
      pending_plan_(std::move(pending_plan)),
      plan_sender_(std::move(plan_sender)) {}

void LogState::add(logs::NormalizedEntry entry, utils::MsgStore& store) {
  logs::add_normalized_entry(store, provider_, std::move(entry));
}

// Rewrites the entry a state already owns. A state without an index is only reported to the log
// and never given a new entry here, so the begin handlers must store the index they receive.
template <class State>
void LogState::replace_state_entry(const State& state, std::string_view missing, utils::MsgStore& store) {
  if (state.entry_index) logs::replace_normalized_entry(store, *state.entry_index, state.to_normalized_entry());
  else spdlog::error("{}", missing);
}

// The order of the tests matters. The log's own records come first, then answers and session
// lines, and events last; each branch that recognises its line returns, so one line is not handled
// twice.
void LogState::handle_line(std::string_view line, utils::MsgStore& store) {
  const auto parsed = utils::json::parse(line);
  if (parsed) {
    if (auto error = Error::read(*parsed)) {
      logs::NormalizedEntryError kind = logs::entry_error::Other{};
      if (error->kind == Error::Kind::AuthRequired) kind = logs::entry_error::SetupRequired{};
      add(logs::make_entry(entry_type::ErrorMessage{kind}, std::move(error->error)), store);
      return;
    }
    if (auto approval = Approval::read(*parsed)) {
      // Kept for the end event of the same call, where `command_end` and `patch_end` show the
      // denial in place of the reported outcome. A timeout gets its own entry below but is not
      // kept here.
      if (approval->approval_status.kind == utils::ApprovalStatus::Kind::denied)
        if (auto status = logs::ToolStatus::from_approval_status(approval->approval_status))
          denied_.insert_or_assign(approval->call_id, std::move(*status));
      if (auto entry = to_normalized_entry_opt(*approval)) add(std::move(*entry), store);
      return;
    }
    // A message with an id but no result, such as a request from the server, falls through to the
    // tests below.
    if (parsed->kind == Node::Kind::object && parsed->find("id")) {
      if (const auto* result = parsed->find("result")) {
        // The answer to "initialize" tells which protocol the rest of the log is in.
        if (const auto* agent = result->kind == Node::Kind::object ? result->find("userAgent") : nullptr;
            agent && agent->kind == Node::Kind::string) {
          // Sets the protocol that the last part of this method tests, so this answer has to be
          // seen before the thread messages it governs.
          protocol_ = protocol_for(version_from_user_agent(agent->string));
          return;
        }
        auto response = normalizer_read<event::ConversationResponse>(*result);
        // The conversation shape is tried first and the thread shape only if that does not read; a
        // result fitting neither is an answer of no interest here. The thread's model is read
        // separately, so the session id is pushed even when the model does not read.
        if (!response) {
          if (auto thread = normalizer_read<event::ThreadResponse>(*result)) {
            store.push(utils::LogMsg::session_id(std::move(thread->thread.id)));
            if (auto model = normalizer_read<event::ThreadModel>(*result))
              add(model_info_entry(model->model, model->reasoningEffort), store);
          }
          return;
        }
        // A path without a usable id costs only the session id; the model entry is added either
        // way.
        if (auto id = SessionHandler::extract_session_id_from_rollout_path(response->rolloutPath))
          store.push(utils::LogMsg::session_id(std::move(*id)));
        else
          spdlog::error("failed to extract session id: {}", id.error().to_string());
        add(model_info_entry(response->model, response->reasoningEffort), store);
        return;
      }
    }
    if (const auto* method = parsed->find("method"); method && method->string == "sessionConfigured") {
      const auto* params = parsed->find("params");
      // Params that do not read fall through to the prefix test below, which can still recover the
      // session id, though not the model.
      if (auto configured = params ? normalizer_read<event::SessionConfiguredParams>(*params) : std::nullopt) {
        store.push(utils::LogMsg::session_id(configured->sessionId.to_string()));
        add(model_info_entry(configured->model, configured->reasoningEffort), store);
        return;
      }
    }
  }
  // Works on the raw text and stands before the check of `parsed`, so the id is found even in a
  // line that is not complete JSON, as long as the prefix and the UUID are intact.
  if (line.size() >= kSessionConfiguredPrefix.size() && line.starts_with(kSessionConfiguredPrefix)) {
    if (auto match = session_id_regex().find(line.substr(kSessionConfiguredPrefix.size()))) {
      store.push(utils::LogMsg::session_id(std::string(*match->group(1))));
      return;
    }
  }
  if (!parsed) return;
  if (const auto* msg = read_event_line(*parsed)) {
    handle_event(*msg, store);
    return;
  }
  // The thread protocol's messages, read as the events they stand for.
  if (protocol_ != AppServerProtocol::thread) return;
  const auto* method = parsed->kind == Node::Kind::object ? parsed->find("method") : nullptr;
  // An event line whose event could not be found ends here and is not tried again as a thread
  // message.
  if (!method || method->kind != Node::Kind::string || method->string.starts_with("codex/event")) return;
  const auto* params = parsed->find("params");
  if (!params || params->kind != Node::Kind::object) return;
  // One thread message can stand for several events, or for none. They are handled in order and go
  // through the same call states as native events.
  for (const auto& event : thread_events(method->string, utils::json::to_ordered(*params)))
    handle_event(utils::json::from_ordered(event), store);
}

// Events of unknown type are ignored. Each case that needs a payload reads it before touching any
// state, so an event whose payload does not read leaves open calls and streamed text as they were.
void LogState::handle_event(const Node& msg, utils::MsgStore& store) {
  const auto* type = msg.kind == Node::Kind::object ? msg.find("type") : nullptr;
  if (!type || type->kind != Node::Kind::string) return;
  const auto kind = normalizer_event_kind(type->string);
  if (!kind) return;
  switch (*kind) {
    case EventKind::error:
    case EventKind::stream_error:
      if (auto e = normalizer_read<event::ErrorMessage>(msg))
        add(logs::error_entry((*kind == EventKind::error ? "Error: " : "Stream error: ") + e->message + " " +
                              normalizer_error_info(e->codex_error_info)),
            store);
      return;
    case EventKind::warning:
      if (auto e = normalizer_read<event::Message>(msg)) add(logs::error_entry(std::move(e->message)), store);
      return;
    case EventKind::background_event:
      if (auto e = normalizer_read<event::Message>(msg))
        add(logs::system_entry("Background event: " + e->message), store);
      return;
    case EventKind::context_compacted: add(logs::system_entry("Context compacted"), store); return;
    case EventKind::token_count:
      if (auto e = normalizer_read<event::TokenCount>(msg); e && e->info) add(token_usage_entry(*e->info), store);
      return;
    case EventKind::agent_message:
      // The full message replaces what the deltas built up, in the same entry: deltas "Hel" and
      // "lo" followed by the message "Hello!" leave one entry reading "Hello!". Resetting the
      // stream afterwards makes the next message start an entry of its own. Without earlier deltas
      // the message opens and finishes its entry in this one step.
      if (auto e = normalizer_read<event::Message>(msg)) {
        thinking_.reset();
        update_streaming_text(StreamKind::assistant, e->message, true, store);
        assistant_.reset();
      }
      return;
    case EventKind::agent_message_delta:
      // Ending the thinking stream makes reasoning that arrives later open a new entry after this
      // text, not grow the earlier one.
      if (auto e = normalizer_read<event::Delta>(msg)) {
        thinking_.reset();
        update_streaming_text(StreamKind::assistant, e->delta, false, store);
      }
      return;
    case EventKind::agent_reasoning:
      // The mirror of the agent message case: the complete text replaces the streamed thinking,
      // and the next reasoning starts afresh.
      if (auto e = normalizer_read<event::Reasoning>(msg)) {
        assistant_.reset();
        update_streaming_text(StreamKind::thinking, e->text, true, store);
        thinking_.reset();
      }
      return;
    case EventKind::agent_reasoning_delta:
      if (auto e = normalizer_read<event::Delta>(msg)) {
        assistant_.reset();
        update_streaming_text(StreamKind::thinking, e->delta, false, store);
      }
      return;
    case EventKind::agent_reasoning_section_break: close_streams(); return;
    case EventKind::session_configured:
      if (auto e = normalizer_read<event::SessionConfigured>(msg)) {
        store.push(utils::LogMsg::session_id(e->session_id.to_string()));
        add(model_info_entry(e->model, e->reasoning_effort), store);
      }
      return;
    case EventKind::exec_approval_request:
      if (auto e = normalizer_read<event::ExecApprovalRequest>(msg)) {
        close_streams();
        command_approval(*e, store);
      }
      return;
    case EventKind::exec_command_begin:
      if (auto e = normalizer_read<event::ExecCommandBegin>(msg)) {
        close_streams();
        command_begin(*e, store);
      }
      return;
    // Output and end events of a command only rewrite an entry that already has its place, so they
    // leave the text streams alone.
    case EventKind::exec_command_output_delta:
      if (auto e = normalizer_read<event::ExecCommandOutputDelta>(msg)) command_output(*e, store);
      return;
    case EventKind::exec_command_end:
      if (auto e = normalizer_read<event::ExecCommandEnd>(msg)) command_end(*e, store);
      return;
    case EventKind::mcp_tool_call_begin:
      if (auto e = normalizer_read<event::McpToolCallBegin>(msg)) {
        close_streams();
        auto& state = mcp_tools_[e->call_id];
        // The whole state is assigned, so a repeated call id starts over with a new entry, and the
        // earlier entry gets no further updates. The state must be filled before the next
        // statement renders it.
        state = McpToolState{std::nullopt, std::move(e->invocation.server), std::move(e->invocation.tool),
                             std::move(e->invocation.arguments), std::nullopt, logs::tool_status::Created{}};
        state.entry_index = logs::add_normalized_entry(store, provider_, state.to_normalized_entry());
      }
      return;
    case EventKind::mcp_tool_call_end:
      if (auto e = normalizer_read<event::McpToolCallEnd>(msg)) mcp_end(*e, store);
      return;
    case EventKind::web_search_begin:
      // The begin event supplies only the call id; the query arrives with the end event, so the
      // first entry is rendered without one.
      if (auto e = normalizer_read<event::CallId>(msg)) {
        close_streams();
        auto& state = web_searches_[e->call_id];
        state = WebSearchState{};
        state.entry_index = logs::add_normalized_entry(store, provider_, state.to_normalized_entry());
      }
      return;
    case EventKind::web_search_end:
      if (auto e = normalizer_read<event::WebSearchEnd>(msg)) {
        close_streams();
        // Extracting takes the state out of the map, so a second end for the same id finds
        // nothing. The node owns the state, and the reference taken from it stays valid only as
        // long as `node` lives.
        auto node = web_searches_.extract(e->call_id);
        if (node.empty()) return;
        auto& state = node.mapped();
        state.query = std::move(e->query);
        state.status = logs::tool_status::Success{};
        replace_state_entry(state, "missing entry index for existing websearch entry", store);
      }
      return;
    case EventKind::view_image_tool_call:
      if (auto e = normalizer_read<event::ViewImage>(msg)) {
        close_streams();
        auto path = utils::make_path_relative(utils::utf8_lossy(e->path), worktree_path_);
        // Marked successful at once, because no later event kind handled here reports back on an
        // image view.
        add(logs::make_entry(
                entry_type::ToolUse{"view_image", logs::action::FileRead{path}, logs::tool_status::Success{}}, path),
            store);
      }
      return;
    case EventKind::apply_patch_approval_request:
    case EventKind::patch_apply_begin:
      if (auto e = normalizer_read<event::PatchChanges>(msg)) {
        close_streams();
        if (*kind == EventKind::patch_apply_begin) patch_begin(*e, store);
        else patch_approval(*e, store);
      }
      return;
    case EventKind::patch_apply_end:
      if (auto e = normalizer_read<event::PatchApplyEnd>(msg)) patch_end(*e, store);
      return;
    case EventKind::plan_update:
      // One event feeds two views: a checklist entry rewritten in place, and a separate plan entry
      // for the user to decide on. Each has its own fingerprint, so one can change without the
      // other.
      if (auto e = normalizer_read<event::PlanUpdate>(msg)) {
        update_plan_checklist(*e, store);
        present_plan(*e, store);
      }
      return;
    case EventKind::entered_review_mode:
      if (auto e = normalizer_read<event::EnteredReviewMode>(msg)) {
        // The index is stored before the state is moved into `review_`, because `review_end` needs
        // it to find the entry. Only one review is tracked: entering another replaces the state,
        // and the earlier entry is no longer updated.
        ReviewState review{std::nullopt, e->user_facing_hint.value_or("Reviewing code..."),
                           logs::tool_status::Created{}, std::nullopt};
        review.entry_index = logs::add_normalized_entry(store, provider_, review.to_normalized_entry());
        review_ = std::move(review);
      }
      return;
    case EventKind::exited_review_mode:
      if (auto e = normalizer_read<event::ExitedReviewMode>(msg)) review_end(*e, store);
      return;
  }
}

void LogState::update_streaming_text(StreamKind kind, const std::string& text, bool replace, utils::MsgStore& store) {
  auto& stream = kind == StreamKind::assistant ? assistant_ : thinking_;
  // Taken before the stream is filled, since afterwards it would be false every time. Only the
  // first piece of a stream draws an index from the provider; the later ones update the entry at
  // that index.
  const bool is_new = !stream;
  if (is_new) stream = StreamedText{logs::GrowingText(text), provider_.next()};
  else if (replace) stream->text.assign(text);
  else stream->text.append(text);
  logs::NormalizedEntryType type = entry_type::AssistantMessage{};
  if (kind == StreamKind::thinking) type = entry_type::Thinking{};
  logs::upsert_streamed_entry(store, stream->entry_index, type, stream->text, is_new);
}

void LogState::command_approval(const event::ExecApprovalRequest& e, utils::MsgStore& store) {
  std::string label = normalizer_join(e.command);
  // An empty command falls back to a non-empty reason, then to a fixed text, so the entry has a
  // label in each case.
  if (label.empty()) label = e.reason && !e.reason->empty() ? *e.reason : std::string("command execution");
  auto& state = commands_[e.call_id];
  // A command text already known is kept, so a second request for the same call, or one arriving
  // after its begin event, does not overwrite it with a fallback label.
  if (state.command.empty()) state.command = std::move(label);
  state.call_id = e.call_id;
  if (state.entry_index) logs::replace_normalized_entry(store, *state.entry_index, state.to_normalized_entry());
  else state.entry_index = logs::add_normalized_entry(store, provider_, state.to_normalized_entry());
}

void LogState::command_begin(const event::ExecCommandBegin& e, utils::MsgStore& store) {
  auto command = normalizer_join(e.command);
  // Returns before the map is touched, so an empty command neither creates a state nor wipes the
  // one an approval request left.
  if (command.empty()) return;
  auto& state = commands_[e.call_id];
  // An approved command already has its entry, from its approval request.
  const auto asked = state.entry_index;
  // Clears output, decoders and exit code for the new run, and the index with them, which is why
  // the index was copied out first. Without that copy an approved command would appear twice.
  state = CommandState{};
  state.command = std::move(command);
  state.call_id = e.call_id;
  if (asked) {
    state.entry_index = asked;
    logs::replace_normalized_entry(store, *asked, state.to_normalized_entry());
  } else {
    state.entry_index = logs::add_normalized_entry(store, provider_, state.to_normalized_entry());
  }
}

void LogState::command_output(const event::ExecCommandOutputDelta& e, utils::MsgStore& store) {
  const bool is_stdout = e.stream == "stdout";
  // Output of another stream, a chunk that is not base64, or a call that is not open is dropped
  // without an entry.
  if (!is_stdout && e.stream != "stderr") return;
  const auto bytes = utils::base64_decode(e.chunk);
  if (!bytes) return;
  const auto found = commands_.find(e.call_id);
  if (found == commands_.end()) return;
  auto& state = found->second;
  // Each stream keeps its own decoder across chunks, because a chunk can end in the middle of a
  // character: "é" is the bytes C3 A9, and they may arrive in two events. Mixing stdout and stderr
  // in one decoder would join unrelated bytes. When decoding yields no text yet, the entry is left
  // as it is.
  const auto text = (is_stdout ? state.stdout_decoder : state.stderr_decoder).decode(*bytes);
  if (text.empty()) return;
  (is_stdout ? state.stdout_text : state.stderr_text) += text;
  replace_state_entry(state, "missing entry index for existing command state", store);
}

void LogState::command_end(const event::ExecCommandEnd& e, utils::MsgStore& store) {
  auto node = commands_.extract(e.call_id);
  if (node.empty()) return;
  auto& state = node.mapped();
  // Takes over what the decoders still hold, before the entry is rendered for the last time.
  state.stdout_text += state.stdout_decoder.flush();
  state.stderr_text += state.stderr_decoder.flush();
  state.formatted_output = e.formatted_output;
  state.exit_code = e.exit_code;
  // A denial outranks the exit code. Without one, 0 is a success and any other code a failure, so
  // 127 shows as failed, while a denied call shows its denial whatever code it reports.
  if (auto denied = denied_.find(e.call_id); denied != denied_.end()) state.status = denied->second;
  else if (e.exit_code == 0) state.status = logs::tool_status::Success{};
  else state.status = logs::tool_status::Failed{};
  replace_state_entry(state, "missing entry index for existing command state", store);
}

void LogState::mcp_end(const event::McpToolCallEnd& e, utils::MsgStore& store) {
  auto node = mcp_tools_.extract(e.call_id);
  if (node.empty()) return;
  auto& state = node.mapped();
  // The outcome supplies status and result together, so an error reported by the tool shows as
  // failed and keeps its text.
  auto [status, result] = normalizer_mcp_outcome(e.result);
  state.status = std::move(status);
  state.result = std::move(result);
  replace_state_entry(state, "missing entry index for existing mcp tool state", store);
}

void LogState::patch_approval(const event::PatchChanges& e, utils::MsgStore& store) {
  auto files = normalize_file_changes(e.changes, worktree_path_);
  // An unreadable change drops the whole event before the map is touched, so no half-updated list
  // is left behind.
  if (!files) return;
  auto& list = patches_[e.call_id];
  for (std::size_t i = 0; i < files->size(); ++i) {
    auto& [path, changes] = (*files)[i];
    // Files are matched by position, not by path: file i takes over entry i, and only files past
    // the end of the list get new entries.
    if (i >= list.size()) {
      PatchEntry added{std::nullopt, std::move(path), std::move(changes), e.call_id, logs::tool_status::Created{}};
      added.entry_index = logs::add_normalized_entry(store, provider_, added.to_normalized_entry());
      list.push_back(std::move(added));
      continue;
    }
    auto& entry = list[i];
    entry.path = std::move(path);
    entry.changes = std::move(changes);
    if (entry.entry_index) logs::replace_normalized_entry(store, *entry.entry_index, entry.to_normalized_entry());
    else entry.entry_index = logs::add_normalized_entry(store, provider_, entry.to_normalized_entry());
  }
  // A newer request with fewer files takes the surplus entries out of the conversation. After a
  // request for three files, one for two rewrites entries 0 and 1 and removes the third. The
  // removals must precede the resize, which discards the stored indexes.
  for (std::size_t i = files->size(); i < list.size(); ++i)
    if (list[i].entry_index) store.push(utils::LogMsg{logs::ConversationPatch::remove(*list[i].entry_index)});
  if (list.size() > files->size()) list.resize(files->size());
}

void LogState::patch_begin(const event::PatchChanges& e, utils::MsgStore& store) {
  auto files = normalize_file_changes(e.changes, worktree_path_);
  if (!files) return;
  auto& list = patches_[e.call_id];
  // Fixed before anything is appended, so the second loop starts at the first file without an
  // entry. With two entries and three files, the first two are rewritten and the third is added.
  const std::size_t existing = list.size();
  for (std::size_t i = 0; i < existing; ++i) {
    auto& entry = list[i];
    entry.status = logs::tool_status::Created{};
    // Unlike an approval request, a begin event with fewer files removes nothing: the surplus
    // entries keep their path and changes and only have their status set back.
    if (i < files->size()) {
      entry.path = std::move((*files)[i].first);
      entry.changes = std::move((*files)[i].second);
    }
    if (entry.entry_index) logs::replace_normalized_entry(store, *entry.entry_index, entry.to_normalized_entry());
    else entry.entry_index = logs::add_normalized_entry(store, provider_, entry.to_normalized_entry());
  }
  for (std::size_t i = existing; i < files->size(); ++i) {
    auto& [path, changes] = (*files)[i];
    PatchEntry added{std::nullopt, std::move(path), std::move(changes), e.call_id, logs::tool_status::Created{}};
    added.entry_index = logs::add_normalized_entry(store, provider_, added.to_normalized_entry());
    list.push_back(std::move(added));
  }
}

void LogState::patch_end(const event::PatchApplyEnd& e, utils::MsgStore& store) {
  auto node = patches_.extract(e.call_id);
  if (node.empty()) return;
  const auto denied = denied_.find(e.call_id);
  for (auto& entry : node.mapped()) {
    // Denial and success apply to the call as a whole, so all its files end with the same status.
    if (denied != denied_.end()) entry.status = denied->second;
    else if (e.success) entry.status = logs::tool_status::Success{};
    else entry.status = logs::tool_status::Failed{};
    replace_state_entry(entry, "missing entry index for existing patch entry", store);
  }
}

void LogState::update_plan_checklist(const event::PlanUpdate& e, utils::MsgStore& store) {
  auto fingerprint = fingerprint_plan_todos(e.plan);
  // An update whose items give the same fingerprint as the last one would only redraw the same
  // list, so it is skipped.
  if (fingerprint == last_checklist_fingerprint_) return;
  last_checklist_fingerprint_ = std::move(fingerprint);
  auto entry =
      logs::make_entry(entry_type::ToolUse{"todo", logs::action::TodoManagement{plan_items_to_todos(e.plan), "update"},
                                           logs::tool_status::Success{}},
                       "Plan checklist updated");
  // The first update adds the checklist; later ones rewrite that one entry, so the conversation
  // holds a single list that changes over time.
  if (plan_checklist_index_) logs::replace_normalized_entry(store, *plan_checklist_index_, std::move(entry));
  else plan_checklist_index_ = logs::add_normalized_entry(store, provider_, std::move(entry));
}

void LogState::present_plan(const event::PlanUpdate& e, utils::MsgStore& store) {
  auto fingerprint = plan_fingerprint(e);
  // Compared with the last plan only: the sequence A, A, B, A presents A, B and then A again, each
  // as a new entry with its own id.
  if (fingerprint == last_plan_fingerprint_) return;
  last_plan_fingerprint_ = std::move(fingerprint);
  std::string plan = format_plan_markdown(e);
  // The same id goes into the entry's metadata, the pending slot and the message to the session,
  // so that a decision on the plan can be matched to the entry shown.
  const std::string tool_call_id = "plan-" + utils::Uuid::new_v4().to_string();
  add(logs::make_entry(entry_type::ToolUse{"plan", sdd::plan_presentation_action(plan), logs::tool_status::Created{}},
                       plan, logs::tool_call_metadata(tool_call_id)),
      store);
  if (pending_plan_)
    if (auto guard = pending_plan_->mutex.try_lock()) pending_plan_->plan = PendingPlanInfo{plan, tool_call_id};
  // A session that is gone no longer listens: the plan is only shown.
  if (plan_sender_) (void)plan_sender_->try_send(PendingPlanInfo{std::move(plan), tool_call_id});
}

void LogState::review_end(const event::ExitedReviewMode& e, utils::MsgStore& store) {
  if (!review_) return;
  auto review = std::move(*review_);
  // Moving from the optional leaves it engaged, so it has to be reset; otherwise a second exit
  // event would handle an emptied review.
  review_.reset();
  review.status = logs::tool_status::Success{};
  // The status is set to success whatever the review found; the findings themselves go into the
  // result.
  review.result = logs::ToolResult::markdown(apply_review_output(e.review_output, worktree_path_));
  if (review.entry_index) logs::replace_normalized_entry(store, *review.entry_index, review.to_normalized_entry());
}

void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                    std::shared_ptr<PendingPlanSlot> pending_plan, std::shared_ptr<PlanSender> plan_sender,
                    const utils::Executor& ex) {
  // Numbering starts from what the store already holds, and the stderr normalizer and this one are
  // given the same provider, so neither writes over the other's entries.
  const auto provider = logs::EntryIndexProvider::start_from(*store);
  logs::normalize_stderr_logs(store, provider, ex);
  LogState state(utils::utf8_lossy(worktree_path.string()), provider, std::move(pending_plan), std::move(plan_sender));
  // The callback owns the whole state and is mutable because each line changes it. The lambda's
  // `store` parameter hides the shared pointer, so the callback itself does not keep the store
  // alive.
  logs::spawn_normalizer(ex, store, store->stdout_lines_stream(), "codex event normalizer",
                         [state = std::move(state)](const std::string& line, utils::MsgStore& store) mutable {
                           state.handle_line(line, store);
                         });
}

}  // namespace zq::executors::agents::codex
