// Gemini CLI's configuration of one profile variant (the "GEMINI" payload of
// a CodingAgent; the contract in agent_config.h), run through the ACP
// harness, and the notices of its standard error.
#pragma once

#include "executors/agent_config.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::gemini {

// Standard-error lines of Gemini CLI that are notices or warnings, not
// errors: start-up metrics, the approval mode, folder trust, deprecations,
// a missing ripgrep, the model router's notes and its fallback prompt ids.
inline constexpr std::array<std::string_view, 11> kSuppressedStderrPatterns{
    "was started but never ended. Skipping metrics.",
    "YOLO mode is enabled. All tool calls will be automatically approved.",
    "because the current folder is not trusted.",
    "Skipping project agents due to untrusted folder.",
    "Project hooks disabled because the folder is not trusted.",
    "are deprecated and will be removed",
    " is deprecated. Use ",
    "Ripgrep is not available. Falling back to GrepTool.",
    "[Routing] ",
    "Loaded cached credentials.",
    "Could not find promptId in context for ",
};

struct Gemini {
  AppendPrompt append_prompt;
  std::optional<bool> sdd;
  std::optional<std::string> model;
  std::optional<bool> yolo;  // run without approvals
  CmdOverrides cmd;
  ApprovalHandle approval_service;

  static constexpr std::string_view json_struct_name = "Gemini";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{std::string_view("sdd"), std::string_view("model"),
                                                    std::string_view("yolo")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "settings.json" in ~/.gemini.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "LOGIN_DETECTED" from "oauth_creds.json", else "INSTALLATION_FOUND" when the
  // MCP file or "installation_id" exists, else "NOT_FOUND".
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // The run's ACP event lines and its standard error, hiding kSuppressedStderrPatterns.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;

  // The rest is executor.cpp: the command line (the pinned package, the
  // record's options, the protocol switch, then the profile's overrides),
  // the prompt (compose_prompt) and the starts through the ACP harness, with
  // the worktree trusted for the run (GEMINI_CLI_TRUST_WORKSPACE). The
  // approval service goes to the harness unless "yolo" is true.
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  std::string build_prompt(std::string_view prompt) const;
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  // Resumes from the harness's history of `session_id` ("gemini_sessions"); the reset
  // point is not used.
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;

  bool operator==(const Gemini&) const = default;
};
BOOST_DESCRIBE_STRUCT(Gemini, (), (append_prompt, sdd, model, yolo, cmd))

}  // namespace zq::executors::agents::gemini
