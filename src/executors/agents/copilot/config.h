// Copilot CLI's configuration of one profile variant (the "COPILOT" payload
// of a CodingAgent; the contract in agent_config.h), run through the ACP
// harness.
#pragma once

#include "executors/agent_config.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::executors::agents::copilot {

struct Copilot {
  AppendPrompt append_prompt;
  std::optional<bool> sdd;
  std::optional<std::string> model;
  std::optional<bool> allow_all_tools;
  std::optional<std::string> allow_tool;  // one tool, not a list
  std::optional<std::string> deny_tool;
  std::optional<std::vector<std::string>> add_dir;
  std::optional<std::vector<std::string>> disable_mcp_server;
  CmdOverrides cmd;
  ApprovalHandle approval_service;

  static constexpr std::string_view json_struct_name = "Copilot";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{
      std::string_view("sdd"),       std::string_view("model"),   std::string_view("allow_all_tools"),
      std::string_view("allow_tool"), std::string_view("deny_tool"), std::string_view("add_dir"),
      std::string_view("disable_mcp_server")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "mcp-config.json" in ~/.copilot.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "INSTALLATION_FOUND" when the MCP file or "config.json" exists there.
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // The run's ACP event lines and its standard error.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;

  // The rest is executor.cpp: the command line (the pinned package, the
  // record's options, the protocol switch, then the profile's overrides),
  // the prompt (compose_prompt) and the starts through the ACP harness. The
  // approval service goes to the harness always.
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  std::string build_prompt(std::string_view prompt) const;
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  // Resumes from the harness's history of `session_id` ("gemini_sessions", shared with Gemini CLI); the reset
  // point is not used.
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;

  bool operator==(const Copilot&) const = default;
};
BOOST_DESCRIBE_STRUCT(Copilot, (),
                      (append_prompt, sdd, model, allow_all_tools, allow_tool, deny_tool, add_dir, disable_mcp_server,
                       cmd))

}  // namespace zq::executors::agents::copilot
