// OpenCode's configuration of one profile variant (the "OPENCODE" payload of
// a CodingAgent; the contract in agent_config.h): "auto_approve" and
// "auto_compact" always written, "mode" read as a second name of "agent".
#pragma once

#include "executors/agent_config.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zq::executors::agents::opencode {

struct Opencode {
  AppendPrompt append_prompt;
  std::optional<bool> plan;
  std::optional<bool> sdd;
  std::optional<std::string> model;  // provider id "/" model id
  std::optional<std::string> variant;
  std::optional<std::string> agent;
  bool auto_approve = true;  // the approval service is used only when false
  bool auto_compact = true;
  CmdOverrides cmd;
  ApprovalHandle approval_service;

  static constexpr std::string_view json_struct_name = "Opencode";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt"), std::string_view("auto_approve"),
                                                 std::string_view("auto_compact")};
  static constexpr std::array json_skip_absent_keys{std::string_view("plan"), std::string_view("sdd"),
                                                    std::string_view("model"), std::string_view("variant"),
                                                    std::string_view("agent")};
  static constexpr std::array json_flatten{std::string_view("cmd")};
  static constexpr std::array json_aliases{std::pair{std::string_view("mode"), std::string_view("agent")}};

  // "npx -y opencode-ai@1.1.59 serve --hostname 127.0.0.1 --port 0" with the
  // profile's overrides.
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  // The command overrides as compact JSON (empty when they cannot be
  // written): profiles that start the same server share model knowledge.
  std::string compute_models_cache_key() const;
  // The built-in commands at once (discovery running), then the workspace's
  // as a short-lived server lists them, cached for five minutes
  // (slash_command_discovery.cpp). Dropping the stream stops the discovery.
  SlashCommandPatches available_slash_commands(std::filesystem::path directory) const;

  // Starts the private server and the detached session driver
  // (executor.cpp); the run's outcome comes through the exit signal.
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  // The same forking `session_id`, or on a new session when a reset point is given.
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;

  // "opencode.json" in OpenCode's configuration directory when it exists,
  // else "opencode.jsonc" there.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "INSTALLATION_FOUND" when the configuration file, one of OpenCode's
  // configuration, data or state directories, or ~/.opencode exists.
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;
  // The executor's log lines and the standard error (normalize_logs.cpp).
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;

  bool operator==(const Opencode&) const = default;
};
BOOST_DESCRIBE_STRUCT(Opencode, (),
                      (append_prompt, plan, sdd, model, variant, agent, auto_approve, auto_compact, cmd))

}  // namespace zq::executors::agents::opencode
