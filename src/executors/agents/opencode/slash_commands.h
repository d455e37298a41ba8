// The slash commands an OpenCode execution may start with: the command a
// parsed call names (six answered by the executor, compaction, and any other
// handed to the server), the built-in table offered to the user, and the
// Markdown reports made from the server's listings. Pure functions over
// copies; thread-safe.
#pragma once

#include "executors/agents/opencode/server_records.h"
#include "executors/slash_command.h"
#include "executors/slash_command_description.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zq::executors::agents::opencode {

namespace slash {
struct Compact {
  bool operator==(const Compact&) const = default;
};
struct Commands {
  bool operator==(const Commands&) const = default;
};
struct Models {
  std::optional<std::string> provider;
  bool operator==(const Models&) const = default;
};
struct Agents {
  bool operator==(const Agents&) const = default;
};
struct Status {
  bool operator==(const Status&) const = default;
};
struct Mcp {
  bool operator==(const Mcp&) const = default;
};
// Run by the server as one of its own commands.
struct Custom {
  std::string name;
  std::string arguments;
  bool operator==(const Custom&) const = default;
};
}  // namespace slash

struct OpencodeSlashCommand
    : std::variant<slash::Compact, slash::Commands, slash::Models, slash::Agents, slash::Status, slash::Mcp,
                   slash::Custom> {
  using variant::variant;

  // By the call's (lower-cased) name: "compact" and "summarize" compact,
  // "models" takes the first word of the arguments as its provider, the other
  // built-in names their report, any other name is Custom.
  static OpencodeSlashCommand from(SlashCommandCall call);
  // What parse_slash_command<OpencodeSlashCommand> builds.
  explicit OpencodeSlashCommand(SlashCommandCall call) : OpencodeSlashCommand(from(std::move(call))) {}
};

// compact, commands, models, agents, status, mcp, each described.
std::vector<SlashCommandDescription> hardcoded_slash_commands();

// Whether the server lists the command, leading slashes ignored on both sides.
bool command_is_listed(std::string_view name, const std::vector<CommandInfo>& commands);

std::string format_commands(const std::vector<CommandInfo>& commands);
std::string format_agents(const std::vector<AgentInfo>& agents);
std::string format_models(const ConfigProvidersResponse& configured,
                          const std::optional<sdk::ProviderListResponse>& provider_list,
                          const std::optional<std::string>& provider);
std::string format_status(const McpStatusMap& mcp, const std::vector<LspStatus>& lsp,
                          const std::vector<FormatterStatus>& formatters, const ConfigResponse& config);
std::string format_mcp_section(const McpStatusMap& mcp);
std::string format_lsp_section(const std::vector<LspStatus>& lsp);
std::string format_formatter_section(const std::vector<FormatterStatus>& formatters);
std::string format_no_session();
// "_Command not found: `/name`_", the name without its leading slashes.
std::string format_command_not_found(std::string_view name);

}  // namespace zq::executors::agents::opencode
