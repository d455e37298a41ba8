// Claude Code's configuration of one profile variant (the "CLAUDE_CODE"
// payload of a CodingAgent; the contract in agent_config.h), run under its
// control protocol.
#pragma once

#include "executors/agent_config.h"
#include "executors/slash_command_description.h"
#include "utils/json/value.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::executors::agents::claude_code {

struct ClaudeCode {
  AppendPrompt append_prompt;
  std::optional<bool> claude_code_router;  // start through the router package
  std::optional<bool> plan;
  std::optional<bool> sdd;
  std::optional<bool> approvals;  // ask before using tools
  std::optional<std::string> model;
  std::optional<std::string> agent;
  std::optional<bool> dangerously_skip_permissions;
  std::optional<bool> disable_api_key;  // keep ANTHROPIC_API_KEY from the child
  CmdOverrides cmd;
  ApprovalHandle approval_service;

  static constexpr std::string_view json_struct_name = "ClaudeCode";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{
      std::string_view("claude_code_router"), std::string_view("plan"),  std::string_view("sdd"),
      std::string_view("approvals"),          std::string_view("model"), std::string_view("agent"),
      std::string_view("dangerously_skip_permissions"), std::string_view("disable_api_key")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // ".claude.json" in the home directory.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "LOGIN_DETECTED" from the sign-in's time (sign_in.h), else "NOT_FOUND".
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // The run's command line before the resume arguments (command_line.cpp).
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  // The hook callbacks registered at start-up, an object (agent_client.cpp).
  utils::json::Value get_hooks(bool commit_reminder) const;
  // Start Claude Code under the control protocol (launch.cpp).
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;
  StartResult spawn_internal(std::filesystem::path current_dir, std::string prompt, CommandParts command,
                             ExecutionEnv env) const;
  // log_processor.cpp.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;
  // No commands with discovery under way, then the program's list (or none
  // and the error text); two patches (slash_commands.cpp).
  SlashCommandPatches available_slash_commands(std::filesystem::path workdir) const;
  // The commands a probe run lists for `workdir`, described by it or by the
  // command files, cached.
  boost::asio::awaitable<std::expected<std::vector<SlashCommandDescription>, ExecutorError>>
  discover_available_slash_commands(std::filesystem::path workdir) const;

  bool operator==(const ClaudeCode&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClaudeCode, (),
                      (append_prompt, claude_code_router, plan, sdd, approvals, model, agent,
                       dangerously_skip_permissions, disable_api_key, cmd))

}  // namespace zq::executors::agents::claude_code
