/*
 * Turns the Cursor agent's output into patches for a conversation log. Standard output is read
 * line by line by a CursorLogProcessor, which keeps state between lines: the growing assistant and
 * thinking texts, the entry index of each started tool call, and whether the session id and model
 * have been reported. A tool call first adds an entry and its completion replaces that entry, so
 * lines must be processed in order. Standard error goes through a normalizer of its own, and both
 * number their entries from copies of one index provider.
 */
#include "executors/agents/cursor_agent/log_processor.h"

#include <nlohmann/json.hpp>

#include "executors/agents/cursor_agent/config.h"
#include "executors/logs/command_category.h"
#include "executors/logs/entries.h"
#include "executors/logs/normalizer_pump.h"
#include "executors/logs/patch.h"
#include "executors/logs/plain_text_processor.h"
#include "executors/logs/stderr_processor.h"
#include "utils/async/msg_store.h"
#include "utils/fs/path.h"
#include "utils/text/ansi.h"
#include "utils/text/diff.h"
#include "utils/text/text.h"

namespace zq::executors::agents::cursor_agent {

namespace {

using OrderedJson = nlohmann::ordered_json;
using Kind = CursorToolCall::Kind;

std::string cursor_rel(std::string_view path, std::string_view worktree) {
  return utils::make_path_relative(path, worktree);
}

// The provider falls back to "mcp" and the tool to the call's name, so a call with only the name
// `n` gives `mcp:mcp:n`, and one with provider `p` and tool `t` gives `mcp:p:t`.
std::string cursor_mcp_label(const CursorMcpArgs& args) {
  return "mcp:" + args.provider_identifier.value_or("mcp") + ":" + args.tool_name.value_or(args.name);
}

// A call's arguments as shown: a started call leaves out the absent names,
// a completed one gives them as null.
utils::json::Value cursor_mcp_arguments(const CursorMcpArgs& args, bool completed) {
  // An ordered object keeps the keys in the order they are set below.
  OrderedJson out = OrderedJson::object();
  out["name"] = args.name;
  out["args"] = args.args.get();
  if (completed || args.provider_identifier)
    out["providerIdentifier"] = args.provider_identifier ? OrderedJson(*args.provider_identifier) : OrderedJson();
  if (completed || args.tool_name) out["toolName"] = args.tool_name ? OrderedJson(*args.tool_name) : OrderedJson();
  return utils::json::Value(std::move(out));
}

std::string cursor_todo_status(std::string_view status) {
  auto lower = utils::ascii_lower(status);
  for (const auto name : {"pending", "in_progress", "completed", "cancelled"})
    if (lower == std::string("todo_status_") + name) return name;
  return lower;
}

// Collects the diffs an edit call describes, in the order patch, single replacement, multiple
// replacements. The path is expected to be relative already, as it is used in the diffs.
std::vector<logs::FileChange> cursor_edit_changes(const CursorTool<CursorEditArgs, CursorEditResult>& edit,
                                                  const std::string& path) {
  std::vector<logs::FileChange> changes;
  const auto diff = [&](std::string text) { changes.emplace_back(logs::file_change::Edit{std::move(text), false}); };
  if (edit.args.applyPatch) diff(utils::normalize_unified_diff(path, edit.args.applyPatch->patchContent));
  if (edit.args.strReplace)
    diff(utils::create_unified_diff(path, edit.args.strReplace->oldText, edit.args.strReplace->newText));
  if (edit.args.multiStrReplace)
    for (const auto& item : edit.args.multiStrReplace->edits)
      diff(utils::create_unified_diff(path, item.oldText, item.newText));
  // The diff in the result is used only when the arguments gave none, so the same edit is not
  // listed twice. A call without a result may therefore have no changes until it completes.
  if (changes.empty() && edit.result)
    if (const auto* success = std::get_if<CursorEditSuccessResult>(&*edit.result))
      if (success->diffString) diff(utils::normalize_unified_diff(path, *success->diffString));
  return changes;
}

// Only the subtype is lowered, so `want` must be given in lower case. An absent subtype matches
// nothing.
bool cursor_subtype_is(const std::optional<std::string>& subtype, std::string_view want) {
  return subtype && utils::ascii_lower(*subtype) == want;
}

}  // namespace

// Gives the action and the line of text for a call, with paths shown relative to the worktree.
// Each case takes the alternative that belongs to its kind; std::get throws if the two ever
// disagree. Shell and MCP actions carry no result here, as tool_call adds it on completion.
std::pair<logs::ActionType, std::string> to_action_and_content(const CursorToolCall& call,
                                                               std::string_view worktree) {
  using namespace logs::action;
  switch (call.kind()) {
    case Kind::Shell: {
      const auto& command = std::get<CursorTool<CursorShellArgs>>(call).args.command;
      return {CommandRun{command, std::nullopt, logs::from_command(command)}, command};
    }
    case Kind::LS: {
      const auto path = cursor_rel(std::get<CursorTool<CursorLsArgs>>(call).args.path, worktree);
      // An empty relative path would leave the text ending in a colon, so the bare label is used
      // instead.
      return {Other{"List directory"}, path.empty() ? "List directory" : "List directory: " + path};
    }
    case Kind::Glob: {
      const auto& args = std::get<CursorTool<CursorGlobArgs>>(call).args;
      // A call without a pattern is shown as `*`.
      const auto pattern = args.glob_pattern.value_or("*");
      auto content = "Find files: `" + pattern + "`";
      // `path` takes precedence over `target_directory`. With pattern `*.rs` and directory `src`
      // the text is "Find files: `*.rs` in src".
      if (const auto& dir = args.path ? args.path : args.target_directory) content += " in " + cursor_rel(*dir, worktree);
      return {Search{pattern}, std::move(content)};
    }
    case Kind::Grep: {
      const auto& pattern = std::get<CursorTool<CursorGrepArgs>>(call).args.pattern;
      return {Search{pattern}, pattern};
    }
    case Kind::SemSearch: {
      const auto& query = std::get<CursorTool<CursorSemSearchArgs>>(call).args.query;
      return {Search{query}, query};
    }
    case Kind::Write: {
      const auto path = cursor_rel(std::get<CursorTool<CursorWriteArgs>>(call).args.path, worktree);
      return {FileEdit{path, {}}, path};
    }
    case Kind::Read: {
      const auto path = cursor_rel(std::get<CursorTool<CursorReadArgs>>(call).args.path, worktree);
      return {FileRead{path}, path};
    }
    case Kind::Edit: {
      const auto& edit = std::get<CursorTool<CursorEditArgs, CursorEditResult>>(call);
      const auto path = cursor_rel(edit.args.path, worktree);
      return {FileEdit{path, cursor_edit_changes(edit, path)}, path};
    }
    case Kind::Delete: {
      const auto path = cursor_rel(std::get<CursorTool<CursorDeleteArgs>>(call).args.path, worktree);
      return {FileEdit{path, {logs::file_change::Delete{}}}, path};
    }
    case Kind::Todo: {
      std::vector<logs::TodoItem> todos;
      if (const auto& items = std::get<CursorTool<CursorUpdateTodosArgs>>(call).args.todos)
        for (const auto& item : *items) todos.push_back({item.content, cursor_todo_status(item.status), std::nullopt});
      return {TodoManagement{std::move(todos), "write"}, "TODO list updated"};
    }
    case Kind::Mcp: {
      const auto& args = std::get<CursorTool<CursorMcpArgs>>(call).args;
      return {Tool{cursor_mcp_label(args), cursor_mcp_arguments(args, false), std::nullopt},
              args.tool_name.value_or(args.name)};
    }
    case Kind::Unknown: break;
  }
  // Reached for unknown tools only; the other kinds have returned. A call named `fooToolCall`
  // gives the action "Tool: fooToolCall" and the name alone as text.
  const auto name = call.get_name();
  return {Other{"Tool: " + name}, name};
}

// Whitespace decides only whether a stream counts as present. If both do, the trimmed texts are
// put under headings; a single stream is returned untrimmed, so "a\n" with an empty error stream
// stays "a\n". Two blank streams give no value.
std::optional<std::string> combine_cursor_output(const std::optional<std::string>& out,
                                                 const std::optional<std::string>& err) {
  const auto out_text = out ? utils::trim_whitespace(*out) : std::string_view();
  const auto err_text = err ? utils::trim_whitespace(*err) : std::string_view();
  if (!out_text.empty() && !err_text.empty())
    return "STDOUT:\n" + std::string(out_text) + "\n\nSTDERR:\n" + std::string(err_text);
  if (!out_text.empty()) return *out;
  if (!err_text.empty()) return *err;
  return std::nullopt;
}

CursorLogProcessor::CursorLogProcessor(std::string worktree_path, logs::EntryIndexProvider provider)
    : worktree_path_(std::move(worktree_path)), provider_(std::move(provider)) {}

void CursorLogProcessor::push_entry(logs::NormalizedEntry entry, std::vector<utils::LogMsg>& out) {
  out.push_back(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(provider_.next(), std::move(entry))});
}

// Adds text to the current run and pushes the run's patch. With "Hel" and then "lo." the first
// call takes a new index and the second reuses it, so the reader sees one entry grow to "Hello.".
void CursorLogProcessor::grow_run(logs::GrowingText& buffer, std::optional<std::uint64_t>& index,
                                  const std::string& text, const logs::NormalizedEntryType& type,
                                  std::vector<utils::LogMsg>& out) {
  buffer.append(text);
  // Must be noted before the index is assigned, since afterwards a new run looks like a continued
  // one.
  const bool is_new = !index;
  if (is_new) index = provider_.next();
  out.push_back(utils::LogMsg{logs::ConversationPatch::streamed(*index, type, buffer, is_new)});
}

// Gives the messages for one line, in the order they are to be stored. A line that does not parse
// is shown as it is, unless it is empty, and returns before the resets below, so it does not end a
// running text.
std::vector<utils::LogMsg> CursorLogProcessor::process_line(const std::string& line) {
  std::vector<utils::LogMsg> out;
  auto read = utils::json::from_json<CursorJson>(line);
  if (!read) {
    if (!line.empty()) push_entry(logs::system_entry(line), out);
    return out;
  }
  auto& record = *read;
  // The first id found is sent and later ones are ignored. It goes out ahead of any entry from the
  // same line.
  if (!session_id_sent_)
    if (auto id = record.extract_session_id()) {
      out.push_back(utils::LogMsg::session_id(std::move(*id)));
      session_id_sent_ = true;
    }
  // Any other record ends the assistant's text, even one that adds no entry, such as a user line.
  // The next assistant record then starts a new entry instead of growing the old one.
  if (!std::holds_alternative<cursor_json::Assistant>(record)) {
    assistant_buffer_.assign({});
    assistant_index_.reset();
  }
  // The same rule for thinking, so when thinking and assistant records alternate, each switch
  // starts a new entry.
  if (!std::holds_alternative<cursor_json::Thinking>(record)) {
    thinking_buffer_.assign({});
    thinking_index_.reset();
  }
  if (auto* system = std::get_if<cursor_json::System>(&record)) {
    // A system record without a model leaves the flag unset, so a later one can still report it.
    if (!model_reported_ && system->model) {
      push_entry(logs::system_entry("System initialized with model: " + *system->model), out);
      model_reported_ = true;
    }
  } else if (auto* assistant = std::get_if<cursor_json::Assistant>(&record)) {
    // A message with no text gives no value here, which avoids opening an empty entry.
    if (auto text = assistant->message.concat_text())
      grow_run(assistant_buffer_, assistant_index_, *text, logs::entry_type::AssistantMessage{}, out);
  } else if (auto* thinking = std::get_if<cursor_json::Thinking>(&record)) {
    if (thinking->text && !thinking->text->empty())
      grow_run(thinking_buffer_, thinking_index_, *thinking->text, logs::entry_type::Thinking{}, out);
  } else if (auto* call = std::get_if<cursor_json::ToolCall>(&record)) {
    tool_call(*call, out);
  } else if (std::holds_alternative<cursor_json::Unknown>(record)) {
    // An unknown record is shown as the original line. User and result records match no branch and
    // add no entry.
    push_entry(logs::system_entry(line), out);
  }
  return out;
}

// Pairs the two halves of a call: "started" adds an entry and remembers its index under the call
// id, and "completed" looks the index up and replaces the entry.
void CursorLogProcessor::tool_call(cursor_json::ToolCall& record, std::vector<utils::LogMsg>& out) {
  auto& call = record.tool_call;
  if (cursor_subtype_is(record.subtype, "started")) {
    auto [action, content] = to_action_and_content(call, worktree_path_);
    const auto index = provider_.next();
    // Without an id the entry is still added, but no completion can find it. If an id is started
    // twice, the later entry is the one that gets replaced.
    if (record.call_id) call_indexes_[*record.call_id] = index;
    auto entry =
        logs::make_entry(logs::entry_type::ToolUse{call.get_name(), std::move(action), logs::tool_status::Created{}},
                         std::move(content));
    out.push_back(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(index, std::move(entry))});
    return;
  }
  // Other subtypes, completions without an id and completions whose start was not seen add nothing
  // to the log.
  if (!cursor_subtype_is(record.subtype, "completed") || !record.call_id) return;
  const auto found = call_indexes_.find(*record.call_id);
  if (found == call_indexes_.end()) return;

  // Worked out again from the completed record, because it may hold more than the started one: an
  // edit's diff can come from its result.
  auto [action, content] = to_action_and_content(call, worktree_path_);
  auto tool_name = call.get_name();
  if (auto* shell = std::get_if<CursorTool<CursorShellArgs>>(&call)) {
    std::optional<CursorShellOutcome> outcome;
    if (shell->result) outcome = CursorShellResult::read(*shell->result).into_outcome();
    // Stays empty when there is no result or it has no outcome. It is attached to the action
    // anyway, which tells a finished command from a started one, whose result is absent.
    logs::CommandRunResult result;
    if (outcome) {
      result.output = combine_cursor_output(outcome->stdout_, outcome->stderr_);
      if (outcome->exitCode) result.exit_status = logs::exit_status::ExitCode{*outcome->exitCode};
    }
    const auto& command = shell->args.command;
    action = logs::action::CommandRun{command, std::move(result), logs::from_command(command)};
  } else if (auto* mcp = std::get_if<CursorTool<CursorMcpArgs>>(&call)) {
    std::optional<logs::ToolResult> result;
    if (mcp->result)
      if (auto text = CursorMcpResult::read(*mcp->result).into_markdown()) result = logs::ToolResult::markdown(*text);
    // A completed MCP call is listed under its label, such as `mcp:p:t`, in place of the name used
    // at the start. The label is copied into the action before tool_name is moved into the entry.
    tool_name = cursor_mcp_label(mcp->args);
    action = logs::action::Tool{tool_name, cursor_mcp_arguments(mcp->args, true), std::move(result)};
  }
  auto entry =
      logs::make_entry(logs::entry_type::ToolUse{std::move(tool_name), std::move(action), logs::tool_status::Success{}},
                       std::move(content));
  // The index stays in the map, so a second completion for the same id replaces the entry again.
  out.push_back(utils::LogMsg{logs::ConversationPatch::replace(found->second, std::move(entry))});
}

namespace {

// A chunk that says a sign-in is needed is one entry of its own; the
// others are the standard error entries.
struct CursorStderrNormalizer {
  logs::EntryIndexProvider provider;
  logs::PlainTextLogProcessor processor;

  void operator()(const std::string& chunk, utils::MsgStore& store) {
    // The escapes are removed before the search, so colour codes inside the phrase cannot hide it.
    // The phrase has to lie within one chunk to be found.
    auto cleaned = utils::strip_ansi_escapes(chunk);
    if (cleaned.find(kCursorAuthRequired) != std::string::npos) {
      store.push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(
          provider.next(), logs::setup_required_entry(std::move(cleaned)))});
      // Leaving here keeps the chunk out of the processor, which would otherwise show it a second
      // time.
      return;
    }
    for (auto& patch : processor.process(chunk)) store.push(utils::LogMsg{std::move(patch)});
  }
};

}  // namespace

// Starts both normalizers on one store. Standard error is taken in chunks and standard output in
// whole lines, as the line processor needs a complete JSON text each time.
void normalize_cursor_logs(const std::shared_ptr<utils::MsgStore>& store, const std::string& worktree_path,
                           logs::EntryIndexProvider provider, const utils::Executor& ex, logs::MonotonicClock clock) {
  logs::spawn_normalizer(ex, store, store->stderr_chunked_stream(), "cursor stderr normalizer",
                         CursorStderrNormalizer{provider, logs::stderr_processor(provider, {}, std::move(clock))});
  // The lambda owns the processor and is mutable, so the state built up by one line is there for
  // the next.
  logs::spawn_normalizer(ex, store, store->stdout_lines_stream(), "cursor stdout normalizer",
                         [processor = CursorLogProcessor(worktree_path, provider)](const std::string& line,
                                                                                   utils::MsgStore& store) mutable {
                           for (auto& msg : processor.process_line(line)) store.push(std::move(msg));
                         });
}

// Numbering starts from what the store already holds. The path is converted with utf8_lossy
// because a native path need not be valid UTF-8.
void CursorAgent::normalize_logs(const std::shared_ptr<utils::MsgStore>& store,
                                 const std::filesystem::path& worktree_path, const utils::Executor& ex) const {
  normalize_cursor_logs(store, utils::utf8_lossy(worktree_path.native()), logs::EntryIndexProvider::start_from(*store),
                        ex);
}

}  // namespace zq::executors::agents::cursor_agent
