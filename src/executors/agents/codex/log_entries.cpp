/*
 * Turns the state kept for Codex commands, tool calls, searches, patches and reviews into the
 * normalized log entries shared through the logs namespace. The state conversions are const and
 * build a fresh entry from the current fields, so they can be called again as status or results
 * change. Free functions do the same for approvals, model details and token counts, while
 * normalize_file_changes converts a parsed JSON node into per-file change lists. Absent optional
 * data is either replaced by a fixed fallback or passed on as an empty optional.
 */
#include "executors/agents/codex/log_entries.h"

#include <nlohmann/json.hpp>

#include "executors/logs/command_category.h"
#include "executors/logs/entries.h"
#include "utils/fs/path.h"
#include "utils/text/diff.h"

namespace zq::executors::agents::codex {

namespace entry_type = logs::entry_type;

logs::NormalizedEntry CommandState::to_normalized_entry() const {
  // A present formatted_output wins even when it is an empty string; the separate streams are
  // consulted only when it is absent.
  std::optional<std::string> output = formatted_output;
  if (!output) {
    std::string parts;
    const auto add_part = [&](std::string_view label, std::string_view text) {
      // A whitespace-only stream is dropped along with its label. With stdout "ok" and stderr
      // "warn" the result is "stdout:\nok\n\nstderr:\nwarn".
      const auto trimmed = utils::trim_whitespace(text);
      if (trimmed.empty()) return;
      if (!parts.empty()) parts += "\n\n";
      parts.append(label).append(":\n").append(trimmed);
    };
    add_part("stdout", stdout_text);
    add_part("stderr", stderr_text);
    // With no text in either stream, output stays nullopt rather than becoming an empty string.
    if (!parts.empty()) output = std::move(parts);
  }
  std::optional<logs::CommandExitStatus> exit_status;
  if (exit_code) exit_status = logs::exit_status::ExitCode{*exit_code};
  // The run carries the command with its shell wrapper removed, while the category and the entry's
  // content are taken from the command as stored.
  logs::action::CommandRun run{std::string(logs::unwrap_shell_command(command)),
                               logs::CommandRunResult{std::move(exit_status), std::move(output)},
                               logs::from_command(command)};
  return logs::make_entry(entry_type::ToolUse{"bash", std::move(run), status}, command,
                          logs::tool_call_metadata(call_id));
}

logs::NormalizedEntry McpToolState::to_normalized_entry() const {
  std::string name = "mcp:" + server + ":" + tool;
  // Must be built before the next statement, which moves name away.
  logs::action::Tool action{name, arguments, result};
  return logs::make_entry(entry_type::ToolUse{std::move(name), std::move(action), status}, tool);
}

logs::NormalizedEntry WebSearchState::to_normalized_entry() const {
  // A missing query shows as "..." in the action but as "Web search" in the entry's content.
  return logs::make_entry(entry_type::ToolUse{"web_search", logs::action::WebFetch{query.value_or("...")}, status},
                          query.value_or("Web search"));
}

logs::NormalizedEntry PatchEntry::to_normalized_entry() const {
  return logs::make_entry(entry_type::ToolUse{"edit", logs::action::FileEdit{path, changes}, status}, path,
                          logs::tool_call_metadata(call_id));
}

logs::NormalizedEntry ReviewState::to_normalized_entry() const {
  logs::action::TaskCreate task{description, "review", result};
  return logs::make_entry(entry_type::ToolUse{"Review", std::move(task), status}, "");
}

std::optional<logs::NormalizedEntry> to_normalized_entry_opt(const Approval& approval) {
  using Kind = utils::ApprovalStatus::Kind;
  // Only denials and timeouts produce an entry; any other status yields nullopt, so callers must
  // handle having nothing to log.
  switch (approval.approval_status.kind) {
    case Kind::denied: {
      const auto& reason = approval.approval_status.reason;
      // The default text covers only an absent reason. A reason made of whitespace is trimmed to
      // empty content.
      std::string content =
          reason ? std::string(utils::trim_whitespace(*reason)) : std::string("User denied this tool use request");
      return logs::make_entry(entry_type::UserFeedback{approval.display_tool_name()}, std::move(content));
    }
    case Kind::timed_out: return logs::error_entry("Approval timed out for tool " + approval.display_tool_name());
    default: return std::nullopt;
  }
}

logs::NormalizedEntry model_info_entry(std::string_view model, std::optional<event::ReasoningEffort> effort) {
  std::string content = "model: " + std::string(model);
  if (effort) content += "  reasoning effort: " + std::string(utils::json::enum_to_text(*effort));
  return logs::system_entry(std::move(content));
}

logs::NormalizedEntry token_usage_entry(const event::TokenInfo& info) {
  const auto& usage = info.last_token_usage;
  // An unreported window becomes 0, which readers of the entry cannot tell from a reported 0.
  const auto window = info.model_context_window.value_or(0);
  // Stored as 32-bit counts: the low 32 bits.
  const auto low = [](std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); };
  // The text is formatted from the values before narrowing, so the two can differ: a total of
  // 4294967301 is stored as 5 but printed in full.
  return logs::make_entry(
      logs::TokenUsageInfo{low(usage.total_tokens), low(window), low(usage.input_tokens), low(usage.output_tokens)},
      "Tokens used: " + std::to_string(usage.total_tokens) + " / Context window: " + std::to_string(window));
}

std::optional<std::vector<std::pair<std::string, std::vector<logs::FileChange>>>> normalize_file_changes(
    const utils::json::Node& changes, std::string_view worktree_path) {
  // Nullopt means the input could not be interpreted; an empty object is valid and gives an empty
  // list.
  if (changes.kind != utils::json::Node::Kind::object) return std::nullopt;
  std::vector<std::pair<std::string, std::vector<logs::FileChange>>> files;
  files.reserve(changes.members.size());
  for (const auto& [raw_path, raw_change] : changes.members) {
    auto change = utils::json::from_node<event::FileChange>(raw_change);
    // One unparsable change discards the whole result, including files already converted, so
    // callers never get a partial list.
    if (!change) return std::nullopt;
    std::string path = utils::make_path_relative(utils::utf8_lossy(raw_path), worktree_path);
    std::vector<logs::FileChange> out;
    if (const auto* add = std::get_if<event::change::Add>(&*change)) {
      out.push_back(logs::file_change::Write{add->content});
    } else if (std::holds_alternative<event::change::Delete>(*change)) {
      out.push_back(logs::file_change::Delete{});
    } else {
      // Update is reached by elimination. A further alternative added to the variant would make
      // std::get throw here unless it gets its own branch.
      const auto& update = std::get<event::change::Update>(*change);
      // A moved file yields two changes, Rename then Edit, both listed under the old path, which
      // is also the path given to the diff normalizer.
      if (update.move_path)
        out.push_back(logs::file_change::Rename{
            utils::make_path_relative(utils::utf8_lossy(*update.move_path), worktree_path)});
      out.push_back(logs::file_change::Edit{utils::normalize_unified_diff(path, update.unified_diff), true});
    }
    // path is moved only here because the diff normalization above still reads it.
    files.emplace_back(std::move(path), std::move(out));
  }
  return files;
}

}  // namespace zq::executors::agents::codex
