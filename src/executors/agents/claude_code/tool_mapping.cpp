// How one tool call of Claude Code or Amp is shown: its action, its one-line
// label and the value of its result.
#include "executors/agents/claude_code/log_processor.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "executors/sdd/plan_presentation.h"
#include "utils/fs/path.h"
#include "utils/json/node.h"
#include "utils/text/diff.h"

namespace zq::executors::agents::claude_code {

namespace {

std::string mapping_relative(std::string_view path, std::string_view worktree) {
  return utils::make_path_relative(path, worktree);
}

// A missing side counts as empty text, so a call with just a new_string of `x\n` becomes a hunk
// `@@ -0,0 +1 @@`. The hunk numbers count lines of the two snippets, not of the file, hence the
// false for has_line_numbers. The diff header keeps the path as the call gave it, while the action
// around it holds the relative one.
logs::FileChange edit_change(std::string_view file_path, const std::optional<std::string>& old_string,
                       const std::optional<std::string>& new_string) {
  return logs::file_change::Edit{
      utils::create_unified_diff(file_path, old_string.value_or(""), new_string.value_or("")), false};
}

// The call's `input`, as the call written out and read back gives it; null
// when that fails.
utils::json::Value tool_input_of(const ClaudeToolData& tool) {
  auto read = utils::json::from_ordered_json<ClaudeToolWithInput>(utils::json::to_ordered_json(tool));
  return read ? read->input : utils::json::Value();
}

bool is_mcp_name(std::string_view name) { return name.starts_with("mcp__"); }

// A text parsed as JSON when it is JSON, else kept as markdown.
logs::ToolResult json_or_markdown(std::string text) {
  if (auto parsed = utils::json::parse_ordered(text))
    return logs::ToolResult{logs::result_type::Json{}, utils::json::Value(std::move(*parsed))};
  return logs::ToolResult::markdown(std::move(text));
}

}  // namespace

// Splits the name at each `__` and shows the second and third parts: mcp__a__b__c gives mcp, a, b,
// c and so mcp:a:b, with what follows dropped. Empty parts count, so mcp____x becomes mcp::x. With
// fewer than three parts, as in mcp__server, the name stays whole.
std::string mcp_tool_label(std::string_view name) {
  if (!is_mcp_name(name)) return std::string(name);
  std::vector<std::string_view> parts;
  // The last part is stored before the loop ends, so a trailing separator leaves an empty one: for
  // `mcp__` start reaches 5, the length of the name, where find reports npos and substr gives an
  // empty view.
  for (std::size_t start = 0;;) {
    const auto at = name.find("__", start);
    parts.push_back(name.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  if (parts.size() < 3) return std::string(name);
  return fmt::format("mcp:{}:{}", parts[1], parts[2]);
}

// Picks the action by the alternative the call holds, with file paths made relative to the
// worktree. tool_call_content later takes its label from this action where it can, so what is
// stored here is often also what is shown.
logs::ActionType ClaudeLogProcessor::extract_action_type(const ClaudeToolData& tool, std::string_view worktree) {
  using T = ClaudeToolData;
  return std::visit(
      [&](const auto& input) -> logs::ActionType {
        using In = std::remove_cvref_t<decltype(input)>;
        if constexpr (std::is_same_v<In, T::TodoWrite>) {
          std::vector<logs::TodoItem> todos;
          for (const auto& item : input.todos) todos.push_back({item.content, item.status, item.priority});
          return logs::action::TodoManagement{std::move(todos), "write"};
        } else if constexpr (std::is_same_v<In, T::TodoRead>) {
          return logs::action::TodoManagement{{}, "read"};
        } else if constexpr (std::is_same_v<In, T::Task>) {
          // The prompt stands in when the description is absent, not when it is empty: an empty
          // description stays and leads to the plain label Task.
          return logs::action::TaskCreate{input.description.value_or(input.prompt.value_or("")), input.subagent_type,
                                    std::nullopt};
        } else if constexpr (std::is_same_v<In, T::Read>) {
          return logs::action::FileRead{mapping_relative(input.file_path, worktree)};
        } else if constexpr (std::is_same_v<In, T::Edit>) {
          std::vector<logs::FileChange> changes;
          if (input.old_string || input.new_string)
            changes.push_back(edit_change(input.file_path, input.old_string, input.new_string));
          return logs::action::FileEdit{mapping_relative(input.file_path, worktree), std::move(changes)};
        } else if constexpr (std::is_same_v<In, T::MultiEdit>) {
          std::vector<logs::FileChange> changes;
          // Changes keep the order of the edits, and an edit without texts is left out, so `[{},
          // {"old_string":null}]` gives no changes.
          for (const auto& edit : input.edits)
            if (edit.old_string || edit.new_string)
              changes.push_back(edit_change(input.file_path, edit.old_string, edit.new_string));
          return logs::action::FileEdit{mapping_relative(input.file_path, worktree), std::move(changes)};
        } else if constexpr (std::is_same_v<In, T::Write>) {
          return logs::action::FileEdit{mapping_relative(input.file_path, worktree), {logs::file_change::Write{input.content}}};
        } else if constexpr (std::is_same_v<In, T::Bash>) {
          return logs::action::CommandRun{input.command, std::nullopt, logs::from_command(input.command)};
        } else if constexpr (std::is_same_v<In, T::Glob> || std::is_same_v<In, T::Grep>) {
          return logs::action::Search{input.pattern};
        } else if constexpr (std::is_same_v<In, T::WebFetch>) {
          return logs::action::WebFetch{input.url};
        } else if constexpr (std::is_same_v<In, T::WebSearch>) {
          // The query travels in the url member, so the label of a search comes out of the same
          // branch as that of a fetched page.
          return logs::action::WebFetch{input.query};
        } else if constexpr (std::is_same_v<In, T::ExitPlanMode>) {
          return sdd::plan_presentation_action(input.plan);
        } else if constexpr (std::is_same_v<In, T::NotebookEdit>) {
          auto written = utils::json::Value(utils::json::to_ordered_json(tool));
          return logs::action::Tool{"NotebookEdit", std::move(written), std::nullopt};
        } else if constexpr (std::is_same_v<In, T::Unknown>) {
          const auto name = tool.get_name();
          // The prefix alone decides: mcp__zelqo has no tool part, yet becomes a Tool action under
          // its full name. A call without input gets null arguments.
          if (is_mcp_name(name)) return logs::action::Tool{mcp_tool_label(name), tool_input_of(tool), std::nullopt};
          return logs::action::Other{fmt::format("Tool: {}", name)};
        } else if constexpr (std::is_same_v<In, T::LS>) {
          return logs::action::Other{"List directory"};
        } else if constexpr (std::is_same_v<In, T::Oracle>) {
          return logs::action::Other{"Oracle"};
        } else if constexpr (std::is_same_v<In, T::Mermaid>) {
          return logs::action::Other{"Mermaid diagram"};
        } else if constexpr (std::is_same_v<In, T::CodebaseSearchAgent>) {
          return logs::action::Other{"Codebase search"};
        } else {
          // Fails the build when the variant gains an alternative that has no branch above,
          // instead of showing it as an undo.
          static_assert(std::is_same_v<In, T::UndoEdit>);
          return logs::action::Other{"Undo edit"};
        }
      },
      static_cast<const ClaudeToolData::variant&>(tool));
}

// Takes the text from the action when its type has one, and asks the tool itself for the rest,
// such as Tool and Other, whose actions lack the path or query to show. The action must come from
// the same tool, since the two are read side by side.
std::string ClaudeLogProcessor::tool_call_content(const ClaudeToolData& tool, const logs::ActionType& action_type,
                                                  std::string_view worktree) {
  using T = ClaudeToolData;
  const auto by_tool = [&]() -> std::string {
    if (const auto* nb = std::get_if<T::NotebookEdit>(&tool))
      return fmt::format("`{}`", mapping_relative(nb->notebook_path, worktree));
    if (const auto* ls = std::get_if<T::LS>(&tool)) {
      auto path = mapping_relative(ls->path, worktree);
      // An empty path gives the bare label, but the worktree itself is `.` and shows as `List
      // directory: .`.
      return path.empty() ? "List directory" : fmt::format("List directory: {}", path);
    }
    // A task that is present but empty is still quoted, unlike the empty query and path below,
    // which count as absent.
    if (const auto* oracle = std::get_if<T::Oracle>(&tool))
      return oracle->task ? fmt::format("Oracle: `{}`", *oracle->task) : "Oracle";
    if (std::holds_alternative<T::Mermaid>(tool)) return "Mermaid diagram";
    if (const auto* search = std::get_if<T::CodebaseSearchAgent>(&tool)) {
      if (!search->query || search->query->empty()) return "Codebase search";
      if (!search->path || search->path->empty()) return fmt::format("Codebase search: `{}`", *search->query);
      return fmt::format("Codebase search: `{}` in {}", *search->query, mapping_relative(*search->path, worktree));
    }
    if (const auto* undo = std::get_if<T::UndoEdit>(&tool)) {
      auto path = undo->path ? mapping_relative(*undo->path, worktree) : std::string();
      return path.empty() ? "Undo edit" : fmt::format("Undo edit: `{}`", path);
    }
    return mcp_tool_label(tool.get_name());
  };
  return std::visit(
      [&](const auto& a) -> std::string {
        using A = std::remove_cvref_t<decltype(a)>;
        if constexpr (std::is_same_v<A, logs::action::FileRead> || std::is_same_v<A, logs::action::FileEdit>) return a.path;
        else if constexpr (std::is_same_v<A, logs::action::CommandRun>) return a.command;
        else if constexpr (std::is_same_v<A, logs::action::Search>) return a.query;
        else if constexpr (std::is_same_v<A, logs::action::WebFetch>) return a.url;
        else if constexpr (std::is_same_v<A, logs::action::PlanPresentation> || std::is_same_v<A, logs::action::SddPlanPresentation>)
          return a.plan;
        else if constexpr (std::is_same_v<A, logs::action::TodoManagement>) return "TODO list updated";
        else if constexpr (std::is_same_v<A, logs::action::TaskCreate>)
          return a.description.empty() ? std::string("Task") : fmt::format("Task: `{}`", a.description);
        else return by_tool();
      },
      static_cast<const logs::ActionType::variant&>(action_type));
}

// A string, or a list of text items joined into one, is shown as JSON if it parses and as markdown
// if not; other shapes are kept as the JSON they are.
logs::ToolResult ClaudeLogProcessor::normalize_claude_tool_result_value(const utils::json::Value& content) {
  const auto& value = content.get();
  if (value.is_string()) return json_or_markdown(value.get<std::string>());
  // The list is read as a whole, so an item that does not fit, as in `[{"type":"image"}]`, sends
  // the content to the fallback below. An empty list goes there too and stays `[]`.
  if (auto blocks = utils::json::from_ordered_json<std::vector<ClaudeToolResultTextItem>>(value);
      blocks && !blocks->empty()) {
    std::string joined;
    for (const auto& block : *blocks) {
      // The second test keeps the blank line after an empty first item: an empty text and `x` join
      // to `\n\nx`.
      if (!joined.empty() || &block != &blocks->front()) joined += "\n\n";
      joined += block.text;
    }
    // The parse runs on the joined text, so JSON split over items is put together: `[1,` and `2]`
    // give [1,2].
    return json_or_markdown(std::move(joined));
  }
  return logs::ToolResult{logs::result_type::Json{}, content};
}

}  // namespace zq::executors::agents::claude_code
