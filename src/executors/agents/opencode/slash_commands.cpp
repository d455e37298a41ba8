/*
 * Maps a parsed call to the command it names and renders the server's listings as Markdown. The
 * reports share one path: copy and sort the records, turn them into lines, and join the lines with
 * newlines, with an italic notice in place of an empty list. format_status puts three such
 * sections and the plugin line together. Nothing is kept between calls, and the sorting leaves the
 * caller's lists as they were.
 */
#include "executors/agents/opencode/slash_commands.h"

#include "utils/text/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace zq::executors::agents::opencode {

namespace {

// U+2014 spelled out as its three UTF-8 bytes, so the output does not depend on how the source
// file is encoded.
constexpr std::string_view kEmDash = "\xE2\x80\x94";

// The result points into the caller's text, which must outlive it; a name of slashes alone becomes
// empty.
std::string_view opencode_strip_slashes(std::string_view name) {
  while (name.starts_with('/')) name.remove_prefix(1);
  return name;
}

// Puts the separator between items and none at the end; an empty list gives an empty string.
std::string opencode_join(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += lines[i];
  }
  return out;
}

// " — description" for a description that is not blank, kept as received.
std::string opencode_description_part(const std::optional<std::string>& description) {
  // Trimming serves the blank test alone: "  spaced" is printed with its own two spaces after the
  // one from the format.
  if (!description || utils::trim_whitespace(*description).empty()) return {};
  return fmt::format(" {} {}", kEmDash, *description);
}

// A copy sorted by the bytes of a key, equal keys in the server's order.
template <class T, class Key>
std::vector<T> opencode_sorted(std::vector<T> items, Key key) {
  // Byte order puts "/" and capitals ahead of small letters. The key functions passed in declare a
  // reference as their return type, which spares a string copy at each comparison.
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  return items;
}

}  // namespace

OpencodeSlashCommand OpencodeSlashCommand::from(SlashCommandCall call) {
  // A reference into call, valid until the last return moves the name out, after all comparisons
  // are done.
  const std::string& name = call.name;
  if (name == "compact" || name == "summarize") return slash::Compact{};
  if (name == "commands") return slash::Commands{};
  if (name == "models") {
    // Trimmed first, so leading blanks cannot yield an empty provider and blanks alone mean no
    // provider.
    const auto args = utils::trim_whitespace(call.arguments);
    if (args.empty()) return slash::Models{};
    // Moves byte by byte to the first place where whitespace starts, which may be a multi-byte
    // space. "openai gpt" stops at 6 and gives "openai"; the rest is ignored.
    std::size_t end = 0;
    while (end < args.size() && utils::whitespace_length_at(args, end) == 0) ++end;
    return slash::Models{std::string(args.substr(0, end))};
  }
  if (name == "agents") return slash::Agents{};
  if (name == "status") return slash::Status{};
  if (name == "mcp") return slash::Mcp{};
  // An unknown name is not an error here; command_is_listed tells whether the server has it.
  return slash::Custom{std::move(call.name), std::string(call.arguments)};
}

std::vector<SlashCommandDescription> hardcoded_slash_commands() {
  // These names are also the ones discovery_merge withholds from the server's list, so a name
  // added here hides a server command called the same.
  return {
      {"compact", "compact the session"}, {"commands", "show all commands"}, {"models", "list models"},
      {"agents", "list agents"},          {"status", "show status"},         {"mcp", "show MCP status"},
  };
}

bool command_is_listed(std::string_view name, const std::vector<CommandInfo>& commands) {
  // Slashes aside, the comparison is exact, so "deploy" does not match "Deploy".
  const auto wanted = opencode_strip_slashes(name);
  return std::any_of(commands.begin(), commands.end(),
                     [&](const CommandInfo& c) { return opencode_strip_slashes(c.name) == wanted; });
}

std::string format_commands(const std::vector<CommandInfo>& commands) {
  if (commands.empty()) return "_No commands available._";
  std::vector<std::string> lines{"## Available Commands", ""};
  // Sorted by the name as received, slash included, so "//deep" and "/b" come before "a". The
  // sorted copy lives as long as the loop.
  for (const auto& command : opencode_sorted(commands, [](const CommandInfo& c) -> const std::string& { return c.name; })) {
    std::string_view shown = command.name;
    // Drops one slash because the format adds one back: "/b" shows as "/b", and "//deep" keeps
    // both of its slashes.
    if (shown.starts_with('/')) shown.remove_prefix(1);
    lines.push_back(fmt::format("- `/{}`{}", shown, opencode_description_part(command.description)));
  }
  return opencode_join(lines, "\n");
}

std::string format_agents(const std::vector<AgentInfo>& agents) {
  if (agents.empty()) return "_No agents available._";
  std::vector<std::string> lines{"## Available Agents", ""};
  for (const auto& agent : opencode_sorted(agents, [](const AgentInfo& a) -> const std::string& { return a.name; }))
    lines.push_back(fmt::format("- **{}**{}", agent.name, opencode_description_part(agent.description)));
  return opencode_join(lines, "\n");
}

std::string format_models(const ConfigProvidersResponse& configured,
                          const std::optional<sdk::ProviderListResponse>& provider_list,
                          const std::optional<std::string>& provider) {
  const auto providers =
      opencode_sorted(configured.providers, [](const sdk::ProviderInfo& p) -> const std::string& { return p.id; });
  // Tested before the provider is looked up, so with nothing configured a named provider gets this
  // answer too, not "not found".
  if (providers.empty()) return "_No models available._";
  if (provider && std::none_of(providers.begin(), providers.end(),
                               [&](const sdk::ProviderInfo& p) { return p.id == *provider; }))
    return fmt::format("_Provider not found: `{}`_", *provider);
  std::vector<std::string> lines{"## Models", ""};
  for (const auto& p : providers) {
    if (provider && *provider != p.id) continue;
    // Null when the provider has no default. The default is printed as configured, whether or not
    // it is among the models listed below it.
    const auto* default_model = configured.default_.find(p.id);
    lines.push_back(fmt::format("### {}{}", p.id,
                                default_model ? fmt::format(" (default: `{}`)", *default_model) : std::string()));
    // An empty line becomes a blank one in the join; a provider without models therefore leaves
    // two blank lines before the next heading.
    lines.emplace_back();
    std::vector<std::string> models;
    for (const auto& [model, value] : p.models.entries) models.push_back(model);
    for (const auto& model : opencode_sorted(std::move(models), [](const std::string& m) -> const std::string& { return m; }))
      lines.push_back(fmt::format("- `{}/{}`", p.id, model));
    lines.emplace_back();
  }
  // Not narrowed by the provider argument: a report on one provider still names all the connected
  // ones.
  if (provider_list && !provider_list->connected.empty()) {
    auto connected =
        opencode_sorted(provider_list->connected, [](const std::string& c) -> const std::string& { return c; });
    lines.push_back("**Connected:** " + opencode_join(connected, ", "));
  }
  // Removes the blank line left after the last provider when no connected line follows it.
  return std::string(utils::trim_whitespace(opencode_join(lines, "\n")));
}

std::string format_mcp_section(const McpStatusMap& mcp) {
  using Kind = utils::json::Node::Kind;
  std::vector<std::string> lines{"### MCP Servers", ""};
  // No early return, so the heading stays and the loop below simply has nothing to do. The LSP and
  // formatter sections work the same way.
  if (mcp.empty()) lines.emplace_back("_No MCP servers configured._");
  auto entries = opencode_sorted(mcp.entries, [](const auto& e) -> const std::string& { return e.first; });
  for (const auto& [name, value] : entries) {
    // Gives null when the value is no object, the key is missing or its value is not a string. The
    // pointer leads into entries, so it holds while the loop runs.
    const auto string_member = [&](std::string_view key) -> const std::string* {
      if (value.kind != Kind::object) return nullptr;
      const auto* found = value.find(key);
      return found && found->kind == Kind::string ? &found->string : nullptr;
    };
    const auto* status = string_member("status");
    const auto* error = string_member("error");
    // A server without a readable status is still listed: {"status":3} prints "unknown", and
    // {"error":"no auth"} prints "unknown" followed by the error.
    lines.push_back(fmt::format("- **{}**: {}{}", name, status ? *status : "unknown",
                                error ? fmt::format(" {} _{}_", kEmDash, *error) : std::string()));
  }
  return opencode_join(lines, "\n");
}

std::string format_lsp_section(const std::vector<LspStatus>& lsp) {
  std::vector<std::string> lines{"### LSP Servers", ""};
  if (lsp.empty()) lines.emplace_back("_No LSP servers active._");
  for (const auto& server : opencode_sorted(lsp, [](const LspStatus& s) -> const std::string& { return s.name; }))
    lines.push_back(fmt::format("- **{}** ({}) {} `{}`", server.name, server.status, kEmDash, server.root));
  return opencode_join(lines, "\n");
}

std::string format_formatter_section(const std::vector<FormatterStatus>& formatters) {
  std::vector<std::string> lines{"### Formatters", ""};
  if (formatters.empty()) lines.emplace_back("_No formatters configured._");
  for (const auto& f :
       opencode_sorted(formatters, [](const FormatterStatus& f) -> const std::string& { return f.name; })) {
    // Extensions keep the order received; without any, the dash is left out as well.
    const std::string extensions =
        f.extensions.empty() ? std::string() : fmt::format(" {} {}", kEmDash, opencode_join(f.extensions, ", "));
    lines.push_back(fmt::format("- **{}** [{}]{}", f.name, f.enabled ? "enabled" : "disabled", extensions));
  }
  return opencode_join(lines, "\n");
}

std::string format_status(const McpStatusMap& mcp, const std::vector<LspStatus>& lsp,
                          const std::vector<FormatterStatus>& formatters, const ConfigResponse& config) {
  // Plugins are not sorted, unlike the other listings: "b", "a" prints as "b, a".
  const std::string plugins =
      config.plugin.empty() ? "**Plugins:** _none_" : "**Plugins:** " + opencode_join(config.plugin, ", ");
  return opencode_join({format_mcp_section(mcp), format_lsp_section(lsp), format_formatter_section(formatters), plugins},
                       "\n\n");
}

std::string format_no_session() { return "_No session available to run this command yet._"; }

std::string format_command_not_found(std::string_view name) {
  // Strips all leading slashes before the format adds one, so "//deploy" prints as "/deploy".
  return fmt::format("_Command not found: `/{}`_", opencode_strip_slashes(name));
}

}  // namespace zq::executors::agents::opencode
