// The pinned packages Claude Code starts from: Claude Code itself, or Claude
// Code through its router. A real run's command line and the slash-command
// probe both begin with one of these (a profile's base_command_override then
// replaces either). Constants; thread-safe.
#pragma once

#include "executors/agents/claude_code/config.h"

#include <string_view>

namespace zq::executors::agents::claude_code {

inline constexpr std::string_view kClaudeCodeBaseCommand = "npx -y @anthropic-ai/claude-code@2.1.45";
inline constexpr std::string_view kClaudeCodeRouterBaseCommand = "npx -y @musistudio/claude-code-router@1.0.66 code";

// The router's command when the profile asks for it, else Claude Code's.
inline std::string_view base_command(const ClaudeCode& config) {
  return config.claude_code_router.value_or(false) ? kClaudeCodeRouterBaseCommand : kClaudeCodeBaseCommand;
}

}  // namespace zq::executors::agents::claude_code
