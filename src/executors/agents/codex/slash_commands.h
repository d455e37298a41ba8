// The slash commands Codex runs offer, how a prompt is read as one of them,
// and the fixed texts of the prompts they compose. Pure values and
// functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executors/slash_command.h"
#include "executors/slash_command_description.h"

namespace zq::executors::agents::codex {

namespace slash {
struct Init {
  bool operator==(const Init&) const = default;
};
struct Compact {
  std::optional<std::string> instructions;  // the arguments, when not empty
  bool operator==(const Compact&) const = default;
};
struct Status {
  bool operator==(const Status&) const = default;
};
struct Mcp {
  bool operator==(const Mcp&) const = default;
};
// Any other word, "plan" included: the prompt goes to Codex as typed.
struct NotCodex {
  bool operator==(const NotCodex&) const = default;
};
}  // namespace slash

struct CodexSlashCommand : std::variant<slash::Init, slash::Compact, slash::Status, slash::Mcp, slash::NotCodex> {
  using variant::variant;
  // What parse_slash_command<CodexSlashCommand> builds.
  explicit CodexSlashCommand(SlashCommandCall call);

  // The command of `prompt`, or nothing when it is none of Codex's.
  static std::optional<CodexSlashCommand> parse(std::string_view prompt);
};

// plan, compact, init, status, mcp, each described.
std::vector<SlashCommandDescription> codex_slash_commands();

// Put in front of a prompt (after "/plan ") when plan mode is on.
extern const std::string_view kPlanModeRules;
// The prompt /init sends in place of the user's.
extern const std::string_view kInitPrompt;

}  // namespace zq::executors::agents::codex
