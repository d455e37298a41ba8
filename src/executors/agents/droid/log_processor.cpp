/*
 * Feeds what Droid prints into the message store as patches on a numbered list of conversation
 * entries. normalize_droid_logs starts one task for standard error and one for standard output,
 * and both take entry numbers from the same provider. On the output side process_line parses a
 * line, keeps the little state that spans lines, and hands tool events on. tool_call turns the
 * parameters into a state, adds its entry and queues it; tool_result takes the oldest queued
 * state, completes it and replaces the entry at the same number. Lines must therefore reach one
 * processor in the order Droid wrote them.
 */
#include "executors/agents/droid/log_processor.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <charconv>

#include "executors/agents/droid/config.h"
#include "executors/logs/command_category.h"
#include "executors/logs/entries.h"
#include "executors/logs/normalizer_pump.h"
#include "executors/logs/patch.h"
#include "executors/logs/stderr_processor.h"
#include "utils/async/msg_store.h"
#include "utils/fs/path.h"
#include "utils/text/ansi.h"
#include "utils/text/diff.h"
#include "utils/text/text.h"

namespace zq::executors::agents::droid {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Stops before the code and the closing bracket, so it matches whatever the code is;
// droid_exit_code reads the rest.
constexpr std::string_view kDroidExitLine = "[Process exited with code";
// The trailing space is part of the match: "Error fetching sessions" does not begin with it and is
// kept.
constexpr std::string_view kDroidSessionFetchError = "Error fetching session ";
// How Droid says it is signed out, or its key is refused.
constexpr std::string_view kDroidAuthFailed = "Authentication failed";

// The phrase may stand anywhere in the message, but its case must match. Both error events and
// error logs pass through here, so a refused sign-in looks the same from either.
logs::NormalizedEntry droid_error_entry(std::string message) {
  if (message.find(kDroidAuthFailed) != std::string::npos) return logs::setup_required_entry(std::move(message));
  return logs::error_entry(std::move(message));
}

logs::NormalizedEntry droid_tool_entry(std::string name, logs::ActionType action, logs::ToolStatus status,
                                       std::string content) {
  return logs::make_entry(logs::entry_type::ToolUse{std::move(name), std::move(action), std::move(status)},
                          std::move(content));
}

// The flag is false for a diff built here from two strings; parse_apply_patch_result sets it to
// true for a diff that Droid supplied.
logs::FileChange droid_diff(std::string_view path, std::string_view old_text, std::string_view new_text) {
  return logs::file_change::Edit{utils::create_unified_diff(path, old_text, new_text), false};
}

// One member or element per line, two spaces per level; empty when the value
// cannot be written (text that is not UTF-8).
std::string droid_pretty(const OrderedJson& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

// The code of the first line holding "[Process exited with code", when that
// line is exactly "[Process exited with code <signed 32-bit>]".
std::optional<std::int32_t> droid_exit_code(std::string_view output) {
  // For "ok\n[Process exited with code 3]" the first pass covers "ok" and moves start to 3, and
  // the second leaves " 3" to parse, giving 3. With no further line feed end becomes the size, so
  // start passes it and the loop stops.
  for (std::size_t start = 0; start <= output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Moved on before the checks below, so that the continue cannot look at the same line again.
    start = end + 1;
    if (line.find(kDroidExitLine) == std::string_view::npos) continue;
    // The first line with the marker decides: if it has text before the marker or no closing
    // bracket, later lines are not tried.
    if (!line.starts_with(kDroidExitLine) || !line.ends_with(']')) return std::nullopt;
    line.remove_prefix(kDroidExitLine.size());
    line.remove_suffix(1);
    if (!line.starts_with(' ')) return std::nullopt;
    line.remove_prefix(1);
    // std::from_chars takes a minus sign but no plus sign, so a plus is removed by hand. "+-5" has
    // to be refused here, or what is left would be read as -5.
    if (line.starts_with('+')) {
      line.remove_prefix(1);
      if (line.starts_with('-')) return std::nullopt;
    }
    std::int32_t code = 0;
    const auto [end_ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), code);
    // The number must fill the rest of the line: "3x" stops early, and 2147483648 does not fit in
    // 32 bits and sets ec.
    if (ec != std::errc() || end_ptr != line.data() + line.size() || line.empty()) return std::nullopt;
    return code;
  }
  return std::nullopt;
}

// No output and no exit code means no result at all, which is how a command looks while its call
// is open. With output but no marker line, the exit status stays unset.
std::optional<logs::CommandRunResult> droid_command_result(const CommandRunState& state) {
  if (state.output.empty() && !state.exit_code) return std::nullopt;
  logs::CommandRunResult result;
  if (state.exit_code) result.exit_status = logs::exit_status::ExitCode{*state.exit_code};
  if (!state.output.empty()) result.output = state.output;
  return result;
}

// This helper and the two after it leave index and status alone: tool_call sets the index once it
// has a number, and tool_result sets the status.
FileReadState droid_read_state(std::string path) {
  FileReadState state;
  state.path = std::move(path);
  return state;
}

FileEditState droid_edit_state(std::string path, std::vector<logs::FileChange> changes) {
  FileEditState state;
  state.path = std::move(path);
  state.changes = std::move(changes);
  return state;
}

WebFetchState droid_fetch_state(std::string url) {
  WebFetchState state;
  state.url = std::move(url);
  return state;
}

// Several tools share one state type, so the choice here also decides how the entry is shown and
// which map holds the call. data is taken by value so that strings can be moved out of it;
// parameters is read only in the last branch.
DroidToolState droid_state_of(DroidToolData data, const std::string& tool_name, const utils::json::Node& parameters,
                              std::string_view worktree) {
  const auto rel = [&](std::string_view path) { return utils::make_path_relative(path, worktree); };
  return std::visit(
      [&](auto& tool) -> DroidToolState {
        using Tool = std::decay_t<decltype(tool)>;
        if constexpr (std::is_same_v<Tool, droid_tool::Read>) {
          return droid_read_state(rel(tool.file_path));
        } else if constexpr (std::is_same_v<Tool, droid_tool::LS>) {
          // A directory listing is shown as a read of the directory.
          return droid_read_state(rel(tool.directory_path));
        } else if constexpr (std::is_same_v<Tool, droid_tool::Glob>) {
          SearchState state;
          // Patterns are joined for display: "*.cpp" and "*.h" give "*.cpp, *.h".
          for (const auto& pattern : tool.patterns) state.query += (state.query.empty() ? "" : ", ") + pattern;
          return state;
        } else if constexpr (std::is_same_v<Tool, droid_tool::Grep>) {
          // A grep is shown as a read of the path it searches, and the path is empty when the call
          // names none.
          return droid_read_state(tool.path ? rel(*tool.path) : std::string());
        } else if constexpr (std::is_same_v<Tool, droid_tool::Execute>) {
          CommandRunState state;
          state.command = std::move(tool.command);
          return state;
        } else if constexpr (std::is_same_v<Tool, droid_tool::Edit>) {
          // The state carries the path relative to the worktree, while the diff is built with the
          // path as Droid gave it.
          return droid_edit_state(rel(tool.file_path), {droid_diff(tool.file_path, tool.old_string, tool.new_string)});
        } else if constexpr (std::is_same_v<Tool, droid_tool::MultiEdit>) {
          std::vector<logs::FileChange> changes;
          // Each edit gives its own diff, in order. If one of the two strings is absent it counts
          // as empty, which shows a pure insertion or removal; an item with neither adds nothing.
          for (const auto& item : tool.edits)
            if (item.old_string || item.new_string)
              changes.push_back(droid_diff(tool.file_path, item.old_string.value_or(""), item.new_string.value_or("")));
          return droid_edit_state(rel(tool.file_path), std::move(changes));
        } else if constexpr (std::is_same_v<Tool, droid_tool::Create>) {
          return droid_edit_state(rel(tool.file_path), {logs::file_change::Write{std::move(tool.content)}});
        } else if constexpr (std::is_same_v<Tool, droid_tool::ApplyPatch>) {
          // Only the path is known from the patch text at this point. The changes stay empty until
          // tool_result reads them from the result.
          return droid_edit_state(rel(extract_patch_file_path(tool.input)), {});
        } else if constexpr (std::is_same_v<Tool, droid_tool::TodoWrite>) {
          TodoManagementState state;
          for (auto& item : tool.todos)
            state.todos.push_back({std::move(item.content), std::move(item.status), std::move(item.priority)});
          return state;
        } else if constexpr (std::is_same_v<Tool, droid_tool::WebSearch>) {
          // A search has no address, so its query takes the place of the url and is shown as a
          // fetch.
          return droid_fetch_state(std::move(tool.query));
        } else if constexpr (std::is_same_v<Tool, droid_tool::FetchUrl>) {
          return droid_fetch_state(std::move(tool.url));
        } else if constexpr (std::is_same_v<Tool, droid_tool::ExitSpecMode>) {
          return TodoManagementState{};
        } else {
          // Tools without a branch above keep their name and their whole parameters, so that the
          // entry can still show what was asked.
          GenericToolState state;
          state.name = tool_name;
          state.arguments = utils::json::Value(utils::json::to_ordered(parameters));
          return state;
        }
      },
      data);
}

}  // namespace

// The overloads only read the state, so tool_call and tool_result can both use them: once for the
// open call and once for the finished one.
logs::NormalizedEntry to_normalized_entry(const FileReadState& state) {
  return droid_tool_entry("read", logs::action::FileRead{state.path}, state.status, state.path);
}

logs::NormalizedEntry to_normalized_entry(const FileEditState& state) {
  return droid_tool_entry("edit", logs::action::FileEdit{state.path, state.changes}, state.status, state.path);
}

// The category is worked out from the command text each time, so it is the same before and after
// the result.
logs::NormalizedEntry to_normalized_entry(const CommandRunState& state) {
  return droid_tool_entry(
      "bash", logs::action::CommandRun{state.command, droid_command_result(state), logs::from_command(state.command)},
      state.status, state.command);
}

logs::NormalizedEntry to_normalized_entry(const TodoManagementState& state) {
  auto content = state.todos.empty() ? std::string("TODO list updated")
                                     : "TODO list updated (" + std::to_string(state.todos.size()) + " items)";
  return droid_tool_entry("todo", logs::action::TodoManagement{state.todos, "update"}, state.status,
                          std::move(content));
}

logs::NormalizedEntry to_normalized_entry(const SearchState& state) {
  return droid_tool_entry("search", logs::action::Search{state.query}, state.status, state.query);
}

logs::NormalizedEntry to_normalized_entry(const WebFetchState& state) {
  return droid_tool_entry("fetch", logs::action::WebFetch{state.url}, state.status, state.url);
}

// The result is absent while the call is open. A string result is shown as markdown, and other
// JSON is kept as JSON.
logs::NormalizedEntry to_normalized_entry(const GenericToolState& state) {
  std::optional<logs::ToolResult> result;
  if (state.result) {
    if (state.result->get().is_string()) result = logs::ToolResult::markdown(state.result->get().get<std::string>());
    else result = logs::ToolResult{logs::result_type::Json{}, *state.result};
  }
  return droid_tool_entry(state.name, logs::action::Tool{state.name, state.arguments, std::move(result)},
                          state.status, state.name);
}

std::string extract_patch_file_path(std::string_view patch) {
  for (std::size_t start = 0; start < patch.size();) {
    std::size_t end = patch.find('\n', start);
    if (end == std::string_view::npos) end = patch.size();
    const auto line = patch.substr(start, end - start);
    start = end + 1;
    // The header must start the line, so an indented one is passed over, as is "*** Delete File:".
    if (!line.starts_with("*** Update File:") && !line.starts_with("*** Add File:")) continue;
    // "*** Add File:  b.rs :tail" becomes "  b.rs :tail" after the first colon, "  b.rs " once cut
    // at the next one, and "b.rs" when trimmed. Without a second colon find gives npos and substr
    // keeps the whole rest.
    auto rest = line.substr(line.find(':') + 1);
    rest = rest.substr(0, rest.find(':'));
    return std::string(utils::trim_whitespace(rest));
  }
  return {};
}

std::optional<logs::action::FileEdit> parse_apply_patch_result(const utils::json::Value& value,
                                                                std::string_view worktree_path) {
  // Declared outside the branch because object may point at it until the function returns.
  OrderedJson parsed;
  const OrderedJson* object = &value.get();
  if (object->is_string()) {
    const auto& text = object->get_ref<const std::string&>();
    auto read = utils::json::parse_ordered(text);
    if (!read) {
      spdlog::warn("Failed to parse apply_patch result string as JSON error={} input={}", read.error(), text);
      return std::nullopt;
    }
    parsed = std::move(*read);
    object = &parsed;
    // Text that parses to something other than an object, such as "[1]", is refused without a
    // warning; the other two refusals of an unusable shape are logged.
    if (!object->is_object()) return std::nullopt;
  } else if (!object->is_object()) {
    spdlog::warn("apply_patch result is neither object nor string value_type={}", object->type_name());
    return std::nullopt;
  }
  // A key at the top level wins over one under "value", even if it is not a string: the nested one
  // is then not tried. {"value":{"file_path":"a"}} gives "a".
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    const OrderedJson* found = nullptr;
    if (auto it = object->find(key); it != object->end()) found = &*it;
    else if (auto inner = object->find("value"); inner != object->end() && inner->is_object())
      if (auto nested = inner->find(key); nested != inner->end()) found = &*nested;
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto file_path = text_of("file_path");
  if (!file_path) return std::nullopt;
  logs::action::FileEdit edit{utils::make_path_relative(*file_path, worktree_path), {}};
  // A diff is preferred to the content when both are present. With neither, the edit is still
  // returned, with its path and no changes.
  if (auto diff = text_of("diff"))
    edit.changes.push_back(logs::file_change::Edit{utils::normalize_unified_diff(edit.path, *diff), true});
  else if (auto content = text_of("content"))
    edit.changes.push_back(logs::file_change::Write{std::move(*content)});
  return edit;
}

void clean_droid_stderr_lines(std::vector<std::string>& lines) {
  // The processor cleans its whole buffer again on every chunk: a line
  // cleaned before (it has no escape left) is only looked at.
  for (auto& line : lines) {
    // An emptied line no longer ends in a line feed either, so a later pass skips it here.
    if (!line.ends_with('\n')) continue;
    // Escapes go first: a colour code before "Error fetching session " would otherwise hide the
    // prefix from the check below.
    if (line.find('\x1b') != std::string::npos) line = utils::strip_ansi_escapes(std::move(line));
    if (line.starts_with(kDroidSessionFetchError)) line.clear();
  }
}

DroidLogProcessor::DroidLogProcessor(std::string worktree_path, logs::EntryIndexProvider provider)
    : worktree_path_(std::move(worktree_path)) {
  states_.entry_index = std::move(provider);
}

// For entries that are final when added: the number is not handed back, so nothing can replace
// them later. tool_call takes its number itself because it has to keep it.
void DroidLogProcessor::add_entry(logs::NormalizedEntry entry, std::vector<utils::LogMsg>& out) {
  out.push_back(
      utils::LogMsg{logs::ConversationPatch::add_normalized_entry(states_.entry_index.next(), std::move(entry))});
}

std::vector<utils::LogMsg> DroidLogProcessor::process_line(std::string_view line) {
  std::vector<utils::LogMsg> out;
  const auto trimmed = utils::trim_whitespace(line);
  const auto node = utils::json::parse(trimmed);
  // A parse failure is put into the same error type as a failed read, so one branch below handles
  // both.
  auto read = node ? DroidJson::read(*node) : std::unexpected(utils::json::ReadError{"", node.error()});
  if (!read) {
    // JSON that is not a known event gets a second try as an error log, whose message is nested
    // under error.
    if (node)
      if (auto log = DroidErrorLog::read(*node)) {
        add_entry(droid_error_entry(std::move(log->error.message)), out);
        return out;
      }
    // Whatever is still unrecognised is shown as text rather than lost; a blank line gives
    // nothing.
    if (!trimmed.empty()) add_entry(logs::system_entry(utils::strip_ansi_escapes(std::string(trimmed))), out);
    return out;
  }
  auto& event = *read;
  // Checked on each event until one carries an id, and pushed ahead of that event's own entries.
  if (!session_id_sent_)
    if (auto id = event.session_id()) {
      out.push_back(utils::LogMsg::session_id(std::string(*id)));
      session_id_sent_ = true;
    }
  if (auto* system = std::get_if<droid_json::System>(&event)) {
    // A system event without a model leaves the flag unset, so a later one can still report it.
    if (!states_.model_reported && system->model) {
      add_entry(logs::system_entry("model: " + *system->model), out);
      states_.model_reported = true;
    }
  } else if (auto* message = std::get_if<droid_json::Message>(&event)) {
    if (message->role == "user") {
      add_entry(logs::make_entry(logs::entry_type::UserMessage{}, std::move(message->text)), out);
    } else if (message->role == "assistant") {
      // completion_seen_ is not reset, so once a completion was read no assistant message is
      // added. When the completion comes first, its text is already in the conversation and the
      // message repeating it is dropped.
      if (!completion_seen_) {
        // Copied before the text is moved into the entry, because the completion is compared with
        // it.
        last_assistant_text_ = message->text;
        add_entry(logs::make_entry(logs::entry_type::AssistantMessage{}, std::move(message->text)), out);
      }
    } else {
      add_entry(logs::system_entry(std::move(message->text)), out);
    }
  } else if (auto* completion = std::get_if<droid_json::Completion>(&event)) {
    // Droid prints its final message before the completion that repeats it.
    if (utils::trim_whitespace(completion->finalText) != utils::trim_whitespace(last_assistant_text_))
      add_entry(logs::make_entry(logs::entry_type::AssistantMessage{}, std::move(completion->finalText)), out);
    // The next completion is then compared with empty text, so it adds an entry whenever its final
    // text is not blank.
    last_assistant_text_.clear();
    completion_seen_ = true;
  } else if (auto* error = std::get_if<droid_json::Error>(&event)) {
    add_entry(droid_error_entry(std::move(error->message)), out);
  } else if (auto* call = std::get_if<droid_json::ToolCall>(&event)) {
    tool_call(*call, out);
  } else if (auto* result = std::get_if<droid_json::ToolResult>(&event)) {
    tool_result(*result, out);
  }
  return out;
}

void DroidLogProcessor::tool_call(droid_json::ToolCall& call, std::vector<utils::LogMsg>& out) {
  // The parameters move into the tool's input: the line's tree is not copied.
  utils::json::Node input;
  // DroidToolData is read from an object of the form {"toolName": ..., "parameters": ...}, so the
  // call is put into that shape first.
  input.kind = utils::json::Node::Kind::object;
  utils::json::Node name;
  name.kind = utils::json::Node::Kind::string;
  name.string = call.toolName;
  input.members.reserve(2);
  input.members.emplace_back("toolName", std::move(name));
  input.members.emplace_back("parameters", std::move(call.parameters));
  auto data = utils::json::from_node<DroidToolData>(input);
  if (!data) {
    spdlog::warn("Failed to parse tool parameters for {}", call.toolName);
    return;
  }
  // The parameters were added last, so back() is their node; call.parameters itself has been moved
  // from.
  auto state = droid_state_of(std::move(*data), call.toolName, input.members.back().second, worktree_path_);
  // This is the variant's alternative number, not the state's index field, and it is read before
  // the state moves into its map.
  const auto map = state.index();
  // Taken only after the parameters were read, so a call refused above leaves no gap in the
  // numbering.
  const auto index = states_.entry_index.next();
  auto entry = std::visit([](const auto& s) { return to_normalized_entry(s); }, state);
  // Kept with the state so that tool_result can replace this very entry.
  std::visit([&](auto& s) { s.index = index; }, state);
  states_.maps[map].insert_or_assign(call.id, std::move(state));
  states_.pending.push_back({call.id, map});
  out.push_back(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(index, std::move(entry))});
}

void DroidLogProcessor::tool_result(const droid_json::ToolResult& result, std::vector<utils::LogMsg>& out) {
  if (states_.pending.empty()) return;
  // Moved out before the pop, since its id is needed for the lookup and again for the ApplyPatch
  // check.
  const auto pending = std::move(states_.pending.front());
  states_.pending.pop_front();
  auto& map = states_.maps[pending.map];
  const auto found = map.find(pending.id);
  if (found == map.end()) return;
  // The state leaves the map before erase destroys the element, so a finished call is no longer
  // held.
  auto state = std::move(found->second);
  map.erase(found);

  // The branches below count on one of the two being set: without an error they read the value,
  // and without a value the error.
  const auto* value = std::get_if<tool_result_payload::Value>(&result.payload);
  const auto* error = std::get_if<tool_result_payload::Error>(&result.payload);
  std::visit(
      [&](auto& s) {
        using State = std::decay_t<decltype(s)>;
        s.status = result.isError ? logs::ToolStatus(logs::tool_status::Failed{})
                                  : logs::ToolStatus(logs::tool_status::Success{});
        if constexpr (std::is_same_v<State, CommandRunState>) {
          // The message becomes the output and is not searched for an exit code. The return leaves
          // only this visitor, so the entry is still replaced below.
          if (error) {
            s.output = error->error.message;
            return;
          }
          const auto& json = value->value.get();
          s.output = json.is_string() ? json.get<std::string>() : droid_pretty(json);
          s.exit_code = droid_exit_code(s.output);
          // A nonzero code marks the command failed even when isError is false. A zero code does
          // not undo a failure already set.
          if (s.exit_code && *s.exit_code != 0) s.status = logs::tool_status::Failed{};
        } else if constexpr (std::is_same_v<State, FileEditState>) {
          // The state does not record which tool made it, so the call's id is searched for the
          // name. Other edits keep the changes worked out from the call, as does a patch whose
          // result cannot be read.
          if (value && pending.id.find("ApplyPatch") != std::string::npos)
            if (auto edit = parse_apply_patch_result(value->value, worktree_path_)) s.changes = std::move(edit->changes);
        } else if constexpr (std::is_same_v<State, GenericToolState>) {
          // An error is stored as a JSON string, so it is later shown as markdown like any other
          // text result.
          s.result = value ? value->value : utils::json::Value(OrderedJson(error->error.message));
        }
      },
      state);
  const auto index = std::visit([](const auto& s) { return s.index; }, state);
  auto entry = std::visit([](const auto& s) { return to_normalized_entry(s); }, state);
  if (index) out.push_back(utils::LogMsg{logs::ConversationPatch::replace(*index, std::move(entry))});
}

void normalize_droid_logs(const std::shared_ptr<utils::MsgStore>& store, const std::string& worktree_path,
                          logs::EntryIndexProvider provider, const utils::Executor& ex, logs::MonotonicClock clock) {
  logs::normalize_stderr_logs(store, logs::stderr_processor(provider, clean_droid_stderr_lines, std::move(clock)), ex);
  // One processor lives in the closure for the whole stream, and the lambda is mutable because
  // each line may change its state. Messages are pushed in the order process_line returns them.
  logs::spawn_normalizer(ex, store, store->stdout_lines_stream(), "droid stdout normalizer",
                         [processor = DroidLogProcessor(worktree_path, provider)](const std::string& line,
                                                                                  utils::MsgStore& store) mutable {
                           for (auto& msg : processor.process_line(line)) store.push(std::move(msg));
                         });
}

// Passes no clock, so steady_clock applies; a caller that needs its own clock uses
// normalize_droid_logs directly.
void Droid::normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                           const utils::Executor& ex) const {
  normalize_droid_logs(store, utils::utf8_lossy(worktree_path.native()), logs::EntryIndexProvider::start_from(*store),
                       ex);
}

}  // namespace zq::executors::agents::droid
