// How Claude Code is started: the command line of a run (always print mode,
// stream-JSON on both pipes, the prompt on standard input), the permission
// mode sent after start-up, and the texts added to a run: the language block
// in front of the prompt and the system prompts passed with
// "--append-system-prompt". Pure functions of the configuration and the run's
// environment; thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "executors/agents/claude_code/config.h"
#include "executors/agents/claude_code/permission.h"
#include "executors/command_builder.h"
#include "executors/execution_env.h"

namespace zq::executors::agents::claude_code {

// "plan" for plan or SDD, "default" for approvals, else "bypassPermissions".
PermissionMode permission_mode_for(const ClaudeCode& config);

// "--resume ID", then "--resume-session-at MESSAGE" when a reset point is given.
std::vector<std::string> resume_arguments(const std::string& session_id,
                                          const std::optional<std::string>& reset_to_message_id);

// Nothing for an empty language or "English".
std::optional<std::string> build_language_system_prompt(std::string_view language);
// Nothing when no verification is detected for the repositories.
std::optional<std::string> build_verification_system_prompt(const std::filesystem::path& workspace_root,
                                                            const std::vector<std::string>& repo_names);
std::string build_memory_system_prompt();

// The texts passed with "--append-system-prompt", in their order, logging
// which were added. Reads the repositories' marker files (verification).
std::vector<std::string> appended_system_prompts(const ClaudeCode& config, const ExecutionEnv& env);
// The one argument after "--append-system-prompt": the program keeps only the
// last of several flags, so the texts go together, a blank line between two.
std::string joined_system_prompt(const std::vector<std::string>& prompts);

}  // namespace zq::executors::agents::claude_code
