/*
 * Turns token counts, session settings and MCP server records into Markdown text. format_status
 * starts from the configuration, lets a recorded turn override it, and appends the lines of
 * format_token_usage, which returns a list so that the caller does the joining. format_mcp_status
 * writes one section per server record and checks the type of the tool and resource members before
 * reading them. The functions share no state and need no order of calls.
 */
#include "executors/agents/codex/reports.h"

#include <algorithm>
#include <iterator>
#include <fmt/format.h>

#include "utils/json/member_text.h"
#include "utils/json/value.h"

namespace zq::executors::agents::codex {

namespace {

using Json = nlohmann::ordered_json;

std::string ticked(std::string_view text) { return fmt::format("`{}`", text); }

std::string breakdown(const TokenUsage& u) {
  return fmt::format("  - Input: `{}` | Output: `{}` | Reasoning: `{}` | Cached: `{}`", u.input_tokens,
                     u.output_tokens, u.reasoning_output_tokens, u.cached_input_tokens);
}

template <class E, std::size_t N>
std::string word_of(const std::array<utils::json::EnumText<E>, N>& table, E value) {
  // A value without an entry in the table gives an empty string, which format_status would print
  // as an empty pair of backticks, so a new enumerator needs its row in the table.
  for (const auto& entry : table)
    if (entry.value == value) return std::string(entry.text);
  return {};
}

// Sorted names of the records' "name", or of an object's keys, each in backticks.
std::string names_line(std::vector<std::string> names) {
  // Sorts its own copy by byte value, so capitals come before small letters: b, a, B is listed as
  // B, a, b.
  std::ranges::sort(names);
  std::string line;
  for (const auto& name : names) line += (line.empty() ? "" : ", ") + ticked(name);
  return line;
}

std::vector<std::string> record_names(const Json& server, const char* key) {
  std::vector<std::string> names;
  const auto list = server.find(key);
  if (list == server.end() || !list->is_array()) return names;
  // The name's presence is tested before the lookup because operator[] on a const JSON object
  // requires the key to exist. Records without a text name are left out, so the result can be
  // shorter than the list.
  for (const auto& record : *list)
    if (record.is_object() && record.contains("name") && record["name"].is_string())
      names.push_back(record["name"].get<std::string>());
  return names;
}

std::string auth_word(const Json& server) {
  const std::string status = utils::json::text_member_or(server, "authStatus");
  if (status == "notLoggedIn") return "not logged in";
  if (status == "bearerToken") return "bearer token";
  if (status == "oAuth") return "oauth";
  return "unsupported";
}

}  // namespace

std::vector<std::string> format_token_usage(const TokenUsageInfo& usage) {
  std::vector<std::string> lines{fmt::format("**Total**: `{}`", usage.total_token_usage.total_tokens),
                                 breakdown(usage.total_token_usage), "",
                                 fmt::format("**Last Turn**: `{}`", usage.last_token_usage.total_tokens),
                                 breakdown(usage.last_token_usage)};
  // Without a window the result has five lines; with one it has seven, the sixth being an empty
  // separator.
  if (usage.model_context_window) {
    lines.emplace_back();
    lines.push_back(fmt::format("**Context Window**: `{}`", *usage.model_context_window));
  }
  return lines;
}

std::string format_status(const Codex& config, const std::optional<TurnContextItem>& turn,
                          const std::optional<TokenUsageInfo>& usage) {
  std::optional<std::string> model = config.model, approvals, sandbox;
  if (config.ask_for_approval) approvals = word_of(kAskForApprovalTexts, *config.ask_for_approval);
  if (config.sandbox) sandbox = word_of(kSandboxModeTexts, *config.sandbox);
  // A turn replaces all three settings together, so approvals and sandbox get a line even when the
  // configuration leaves them unset.
  if (turn) {
    model = turn->model;
    approvals = turn->approval_policy;
    sandbox = turn->sandbox_policy;
  }
  std::vector<std::string> lines{"# Session Status\n", "## Configuration",
                                 "- **Model**: " + ticked(model.value_or("unknown"))};
  if (approvals) lines.push_back("- **Approvals**: " + ticked(*approvals));
  if (sandbox) lines.push_back("- **Sandbox**: " + ticked(*sandbox));
  if (turn)
    lines.push_back(fmt::format("- **Reasoning**: effort: {} summary: {}", turn->effort.value_or("default"),
                                turn->summary));
  lines.emplace_back();
  lines.push_back("## Token Usage");
  if (usage)
    std::ranges::move(format_token_usage(*usage), std::back_inserter(lines));
  else
    lines.push_back("_Token usage unavailable_");
  std::string text;
  // The first line gets no separator and each later one does, empty lines included. The heading's
  // own line break plus the separator makes the blank line below the title.
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::string format_mcp_status(const std::vector<Json>& servers) {
  if (servers.empty()) return "_No MCP servers configured._";
  std::string text = fmt::format("# MCP Servers ({})\n", servers.size());
  for (const auto& server : servers) {
    text += "\n## " + utils::json::text_member_or(server, "name");
    text += "\n- **Auth**: " + ticked(auth_word(server));
    std::vector<std::string> tools;
    // Tools are an object keyed by tool name, so the keys are collected here, while resources and
    // templates are arrays of records and go through record_names.
    if (const auto it = server.find("tools"); it != server.end() && it->is_object())
      for (const auto& [name, _] : it->items()) tools.push_back(name);
    // The tools line is written even when there are none; the two resource lines below appear only
    // when they have names.
    text += "\n- **Tools**: " + (tools.empty() ? std::string("_none_") : names_line(std::move(tools)));
    if (auto resources = record_names(server, "resources"); !resources.empty())
      text += "\n- **Resources**: " + names_line(std::move(resources));
    if (auto templates = record_names(server, "resourceTemplates"); !templates.empty())
      text += "\n- **Resource Templates**: " + names_line(std::move(templates));
    text += "\n";
  }
  return text;
}

}  // namespace zq::executors::agents::codex
