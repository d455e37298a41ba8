// Codex's configuration of one profile variant (the "CODEX" payload of a
// CodingAgent; the contract in agent_config.h) with its enumerations, and
// the Codex home directory.
#pragma once

#include "executors/agent_config.h"
#include "executors/logs/patch.h"
#include "utils/json/record.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::codex {

// "auto" leaves the choice to the launch.
enum class SandboxMode { auto_, read_only, workspace_write, danger_full_access };
inline constexpr std::array<utils::json::EnumText<SandboxMode>, 4> kSandboxModeTexts{{
    {SandboxMode::auto_, "auto"},
    {SandboxMode::read_only, "read-only"},
    {SandboxMode::workspace_write, "workspace-write"},
    {SandboxMode::danger_full_access, "danger-full-access"},
}};

enum class AskForApproval { unless_trusted, on_failure, on_request, never };
inline constexpr std::array<utils::json::EnumText<AskForApproval>, 4> kAskForApprovalTexts{{
    {AskForApproval::unless_trusted, "unless-trusted"},
    {AskForApproval::on_failure, "on-failure"},
    {AskForApproval::on_request, "on-request"},
    {AskForApproval::never, "never"},
}};

enum class ReasoningEffort { low, medium, high, xhigh };
BOOST_DESCRIBE_ENUM(ReasoningEffort, low, medium, high, xhigh)

enum class ReasoningSummary { auto_, concise, detailed, none };
BOOST_DESCRIBE_ENUM(ReasoningSummary, auto_, concise, detailed, none)

enum class ReasoningSummaryFormat { none, experimental };
BOOST_DESCRIBE_ENUM(ReasoningSummaryFormat, none, experimental)

}  // namespace zq::executors::agents::codex

template <>
struct zq::utils::json::TextCodec<zq::executors::agents::codex::SandboxMode>
    : EnumTextTable<zq::executors::agents::codex::SandboxMode, zq::executors::agents::codex::kSandboxModeTexts> {};
template <>
struct zq::utils::json::TextCodec<zq::executors::agents::codex::AskForApproval>
    : EnumTextTable<zq::executors::agents::codex::AskForApproval,
                    zq::executors::agents::codex::kAskForApprovalTexts> {};

namespace zq::executors::agents::codex {

struct NewConversationParams;
class PlanHandOvers;

// The container service's table of plan hand-overs, attached to a run's copy
// of the configuration before its normalizer starts. Never in JSON and not
// part of the configuration's value.
struct PlanHandOversHandle {
  std::shared_ptr<PlanHandOvers> table;

  bool operator==(const PlanHandOversHandle&) const { return true; }
};

struct Codex {
  AppendPrompt append_prompt;
  std::optional<bool> plan;
  std::optional<bool> sdd;
  std::optional<SandboxMode> sandbox;
  std::optional<AskForApproval> ask_for_approval;
  std::optional<bool> oss;
  std::optional<std::string> model;
  std::optional<ReasoningEffort> model_reasoning_effort;
  std::optional<ReasoningSummary> model_reasoning_summary;
  std::optional<ReasoningSummaryFormat> model_reasoning_summary_format;
  std::optional<std::string> profile;
  std::optional<std::string> base_instructions;
  std::optional<bool> include_apply_patch_tool;
  std::optional<std::string> model_provider;
  std::optional<std::string> compact_prompt;
  std::optional<std::string> developer_instructions;
  CmdOverrides cmd;
  ApprovalHandle approval_service;
  PlanHandOversHandle plan_hand_overs;

  static constexpr std::string_view json_struct_name = "Codex";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{
      std::string_view("plan"),
      std::string_view("sdd"),
      std::string_view("sandbox"),
      std::string_view("ask_for_approval"),
      std::string_view("oss"),
      std::string_view("model"),
      std::string_view("model_reasoning_effort"),
      std::string_view("model_reasoning_summary"),
      std::string_view("model_reasoning_summary_format"),
      std::string_view("profile"),
      std::string_view("base_instructions"),
      std::string_view("include_apply_patch_tool"),
      std::string_view("model_provider"),
      std::string_view("compact_prompt"),
      std::string_view("developer_instructions"),
  };
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "config.toml" in the Codex home.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "LOGIN_DETECTED" from "auth.json" in the Codex home, else
  // "INSTALLATION_FOUND" when "config.toml" or "version.json" exists there.
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // The base command, "app-server", "--oss" when set, then the overrides.
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  // The conversation opened or resumed for a run in `cwd`; `language` is the
  // run's commit language.
  NewConversationParams build_new_conversation_params(const std::filesystem::path& cwd,
                                                      std::string_view language) const;
  // Every tool request approved for the session: full access, no policy asked for.
  bool auto_approve() const {
    return sandbox == SandboxMode::danger_full_access && !ask_for_approval.has_value();
  }
  bool plan_mode() const { return plan.value_or(false) || sdd.value_or(false); }

  // executor.cpp. Every prompt passes the slash-command dispatch; a review
  // does not.
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  // The reset point is not used.
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;
  StartResult spawn_review(std::filesystem::path current_dir, std::string prompt, std::optional<std::string> session_id,
                           ExecutionEnv env) const;
  // Starts the normalizer with the plan slot and channel the run's launch
  // left under `worktree_path`; a private slot and no channel when there is
  // none, or when the store already ended (a replay). Returns at once.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;
  // One patch with the five commands, discovery finished, no error.
  SlashCommandPatches available_slash_commands(std::filesystem::path workdir) const;

  bool operator==(const Codex&) const = default;
};
BOOST_DESCRIBE_STRUCT(Codex, (),
                      (append_prompt, plan, sdd, sandbox, ask_for_approval, oss, model, model_reasoning_effort,
                       model_reasoning_summary, model_reasoning_summary_format, profile, base_instructions,
                       include_apply_patch_tool, model_provider, compact_prompt, developer_instructions, cmd))

// CODEX_HOME when set and not blank, else ".codex" in the home directory;
// nothing when neither is known.
std::optional<std::filesystem::path> codex_home();

}  // namespace zq::executors::agents::codex
