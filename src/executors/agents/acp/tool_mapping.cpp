/*
 * Folds the successive reports of a tool call into one state and derives from it the action and
 * the text that a conversation entry shows. merge() is the step that changes the state; the
 * mapping functions only read it, so they can run again after each merge. Both mappings branch on
 * the call's kind and prefer structured data, such as raw input or diff blocks, falling back on
 * the title or path when it is absent or doesn't parse.
 */
#include "executors/agents/acp/tool_mapping.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "utils/fs/path.h"
#include "utils/text/diff.h"
#include "utils/text/regex.h"
#include "utils/text/text.h"

namespace zq::executors::agents::acp {

namespace {

namespace action = logs::action;
namespace file_change = logs::file_change;

constexpr std::string_view kReadManyFiles = "read_many_files";

// Gives nothing both when the call has no raw input and when the input doesn't fit T, so callers
// need just one fallback for the two cases.
template <class T>
std::optional<T> read_raw_input(const PartialToolCallData& call) {
  if (!call.raw_input) return std::nullopt;
  auto read = utils::json::from_ordered_json<T>(call.raw_input->get());
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::string path_text(const PartialToolCallData& call) { return call.path.value_or(""); }

// The raw output as JSON, else the content text as markdown.
std::optional<logs::ToolResult> tool_result(const PartialToolCallData& call, const std::optional<std::string>& text) {
  if (call.raw_output) return logs::ToolResult{logs::result_type::Json{}, *call.raw_output};
  if (text) return logs::ToolResult::markdown(*text);
  return std::nullopt;
}

// The id "save_memory-17" gives "save_memory"; an id without a numeric ending gives the title.
std::string named_tool(const PartialToolCallData& call) {
  return tool_name_from_call_id(call.id).value_or(call.title);
}

// Diff blocks in the content come first, one change per block. The raw input is read only when
// there were none, so an edit reported both ways isn't listed twice. The result is empty when
// neither source describes a change.
std::vector<logs::FileChange> edit_changes(const PartialToolCallData& call) {
  std::vector<logs::FileChange> changes;
  for (const auto& item : call.content) {
    const auto* diff = std::get_if<tool_content::Diff>(&item);
    if (!diff) continue;
    const std::string path = diff->path.empty() ? path_text(call) : diff->path;
    // A missing or empty old text means there is nothing to compare with, so the change is a write
    // of the whole new text.
    if (diff->oldText && !diff->oldText->empty())
      changes.emplace_back(file_change::Edit{utils::create_unified_diff(path, *diff->oldText, diff->newText), false});
    else
      changes.emplace_back(file_change::Write{diff->newText});
  }
  if (!changes.empty()) return changes;
  const auto input = read_raw_input<EditInput>(call);
  if (!input) return changes;
  // A ready diff wins over the old and new strings, and those count only when both are present.
  if (input->diff)
    changes.emplace_back(file_change::Edit{utils::normalize_unified_diff(input->filePath, *input->diff), true});
  else if (input->oldString && input->newString)
    changes.emplace_back(
        file_change::Edit{utils::create_unified_diff(input->filePath, *input->oldString, *input->newString), false});
  return changes;
}

std::string fetch_url(const PartialToolCallData& call) {
  if (auto args = read_raw_input<FetchArgs>(call); args && !args->url.empty()) return args->url;
  // Compiled once, on the first call. The match stops before whitespace, a quote or ")", so an
  // address in quotes or parentheses comes out without the closing mark.
  static const utils::Regex url = utils::Regex::compile_builtin(R"(https?://[^\s"')]+)");
  if (auto match = url.find(call.title)) return std::string(match->whole());
  return "";
}

// The title as JSON when it reads as an object's text.
std::optional<utils::json::Value> title_as_json(std::string_view title) {
  // Without this test a title such as "42", which is valid JSON too, would be taken for arguments.
  if (!utils::trim_whitespace_start(title).starts_with('{')) return std::nullopt;
  auto parsed = utils::json::parse_ordered(title);
  if (!parsed) return std::nullopt;
  return utils::json::Value(std::move(*parsed));
}

logs::ActionType execute_action(const PartialToolCallData& call) {
  std::string command = command_from_tool_call(call);
  const bool completed = call.status == ToolCallStatus::completed;
  spdlog::trace("Mapping execute tool call, completed: {}, command: {}", completed, command);
  logs::CommandRunResult result;
  // Any other status leaves the exit status unset, so a running command shows as neither succeeded
  // nor failed.
  if (completed) result.exit_status = logs::exit_status::Success{true};
  else if (call.status == ToolCallStatus::failed) result.exit_status = logs::exit_status::Success{false};
  result.output = tool_content_text(call.content);
  // The category has to be worked out before the next line moves the command away.
  const auto category = logs::from_command(command);
  return action::CommandRun{std::move(command), std::move(result), category};
}

}  // namespace

// Each field is replaced as a whole: new content takes the place of the old and isn't appended to
// it. Since "pending" counts as left out, a call that is completed stays so when a later piece
// says "pending".
void PartialToolCallData::merge(const ToolCall& call, std::string_view worktree_path) {
  id = call.toolCallId;
  if (call.kind != ToolKind::other) kind = call.kind;
  if (!call.title.empty()) title = call.title;
  if (call.status != ToolCallStatus::pending) status = call.status;
  // Of several locations only the first is kept, made relative to the worktree.
  if (!call.locations.empty())
    path = utils::make_path_relative(utils::utf8_lossy(call.locations.front().path), worktree_path);
  if (!call.content.empty()) content = call.content;
  if (call.rawInput) raw_input = call.rawInput;
  if (call.rawOutput) raw_output = call.rawOutput;
}

// "read_many_files-12" gives "read_many_files", "a-b-3" gives "a-b" and "a-" gives "a"; "a-3x" and
// "a" give nothing.
std::optional<std::string> tool_name_from_call_id(std::string_view id) {
  const auto dash = id.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto rest = id.substr(dash + 1);
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(id.substr(0, dash));
}

// The blocks "a" and "b\n" give "a\nb\n". Blocks of other kinds are skipped, and an empty text
// block still makes the result present.
std::optional<std::string> tool_content_text(const std::vector<ToolCallContent>& content) {
  std::optional<std::string> out;
  for (const auto& item : content) {
    const auto* block = std::get_if<tool_content::Content>(&item);
    if (!block) continue;
    const auto* text = block->content.text_of_text_block();
    if (!text) continue;
    if (!out) out.emplace();
    *out += *text;
    if (!out->ends_with('\n')) *out += '\n';
  }
  return out;
}

std::string command_from_tool_call(const PartialToolCallData& call) {
  if (call.raw_input) {
    const auto& input = call.raw_input->get();
    // The input may be any JSON value, so its type is checked before the lookup. A "command" that
    // isn't a string falls through to the title.
    if (input.is_object())
      if (const auto command = input.find("command"); command != input.end() && command->is_string())
        return command->get<std::string>();
  }
  std::string_view title = call.title;
  // Everything from the note on is dropped: "ls -la [current working directory /w] (list)" becomes
  // "ls -la".
  if (const auto note = title.find(" [current working directory "); note != std::string_view::npos)
    title = title.substr(0, note);
  return std::string(utils::trim_whitespace(title));
}

logs::ActionType acp_action_type(const PartialToolCallData& call) {
  switch (call.kind) {
    case ToolKind::read: {
      // A call that reads many files has no single path to show, so it becomes a tool entry with
      // the title as its argument. The id's prefix tells the two apart.
      if (!call.id.starts_with(kReadManyFiles)) return action::FileRead{path_text(call)};
      std::optional<logs::ToolResult> result;
      if (auto text = tool_content_text(call.content)) result = logs::ToolResult::markdown(std::move(*text));
      return action::Tool{std::string(kReadManyFiles), utils::json::Value(nlohmann::ordered_json(call.title)),
                          std::move(result)};
    }
    case ToolKind::edit: return action::FileEdit{path_text(call), edit_changes(call)};
    case ToolKind::delete_: return action::FileEdit{path_text(call), {file_change::Delete{}}};
    case ToolKind::search: {
      auto args = read_raw_input<SearchArgs>(call);
      // A query that was read is used even if it is empty; the title serves only when the
      // arguments can't be read.
      return action::Search{args ? std::move(args->query) : call.title};
    }
    case ToolKind::execute: return execute_action(call);
    case ToolKind::think: {
      const auto text = tool_content_text(call.content);
      nlohmann::ordered_json arguments{{"title", call.title}};
      // The content text goes into the arguments as well, because a raw output, when there is one,
      // takes its place in the result.
      if (text) arguments["content"] = *text;
      return action::Tool{named_tool(call), utils::json::Value(std::move(arguments)), tool_result(call, text)};
    }
    case ToolKind::fetch: return action::WebFetch{fetch_url(call)};
    case ToolKind::switch_mode: return action::Other{"switch_mode"};
    case ToolKind::move:
    case ToolKind::other: {
      std::optional<utils::json::Value> arguments = call.raw_input;
      // Some calls carry their arguments in the title, so it is tried as JSON when there is no raw
      // input.
      if (!arguments) arguments = title_as_json(call.title);
      return action::Tool{named_tool(call), std::move(arguments), tool_result(call, tool_content_text(call.content))};
    }
  }
  // Reached only by a kind that no case above names.
  return action::Other{""};
}

std::string acp_tool_entry_content(const PartialToolCallData& call) {
  switch (call.kind) {
    case ToolKind::read:
      if (call.id.starts_with(kReadManyFiles)) return "Read files";
      return call.path.value_or(call.title);
    case ToolKind::execute: return command_from_tool_call(call);
    case ToolKind::think: return "Saving memory";
    case ToolKind::other: {
      // The id "foo-3" with the title "Bar" gives "foo: Bar". An id without a name gives "tool:
      // Bar", where the action would take the title itself as the name.
      const std::string name = tool_name_from_call_id(call.id).value_or("tool");
      return call.title.empty() ? name : name + ": " + call.title;
    }
    default: return call.title;
  }
}

}  // namespace zq::executors::agents::acp
