// Qwen Code's configuration of one profile variant (the "QWEN_CODE" payload
// of a CodingAgent; the contract in agent_config.h), run through the ACP
// harness, and the notices of its standard error.
#pragma once

#include "executors/agent_config.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::qwen_code {

// Standard-error lines of Qwen Code that are notices, not errors: its report
// of a slow event loop.
inline constexpr std::array<std::string_view, 1> kSuppressedStderrPatterns{
    "[perf] acp agent event loop stall",
};

struct QwenCode {
  AppendPrompt append_prompt;
  std::optional<bool> sdd;
  std::optional<bool> yolo;  // run without approvals
  CmdOverrides cmd;
  ApprovalHandle approval_service;

  static constexpr std::string_view json_struct_name = "QwenCode";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{std::string_view("sdd"), std::string_view("yolo")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "settings.json" in ~/.qwen.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "INSTALLATION_FOUND" when the MCP file or "installation_id" exists there.
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // The run's ACP event lines and its standard error.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;

  // The rest is executor.cpp: the command line (the pinned package, the
  // record's options, the protocol switch, then the profile's overrides),
  // the prompt (compose_prompt) and the starts through the ACP harness. The
  // approval service goes to the harness unless "yolo" is true.
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  std::string build_prompt(std::string_view prompt) const;
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  // Resumes from the harness's history of `session_id` ("qwen_sessions"); the reset
  // point is not used.
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;

  bool operator==(const QwenCode&) const = default;
};
BOOST_DESCRIBE_STRUCT(QwenCode, (), (append_prompt, sdd, yolo, cmd))

}  // namespace zq::executors::agents::qwen_code
