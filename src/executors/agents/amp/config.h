// Amp's configuration of one profile variant (the "AMP" payload of a
// CodingAgent; the contract in agent_config.h): "sdd" and
// "dangerously_allow_all" of its own, no approval handle. Also Amp's
// executor: its command, its runs and the normalizing of their output.
#pragma once

#include "executors/agent_config.h"

#include <boost/describe.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::amp {

struct Amp {
  AppendPrompt append_prompt;
  std::optional<bool> sdd;
  std::optional<bool> dangerously_allow_all;
  CmdOverrides cmd;

  static constexpr std::string_view json_struct_name = "Amp";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{std::string_view("sdd"), std::string_view("dangerously_allow_all")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "settings.json" in ~/.config/amp.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "INSTALLATION_FOUND" when that file exists, else "NOT_FOUND".
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // The rest is executor.cpp. Each start copies what it needs of the record.
  // The pinned package, "--execute", "--stream-json", "--dangerously-allow-all"
  // when asked, then the profile's overrides.
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  // Amp reads the prompt once from its standard input, which is then
  // closed; the run ends when Amp exits (no exit signal, no token).
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  // Forks the thread (run to completion, without the run's or the profile's
  // variables) and continues the fork with the prompt. The reset point is
  // not used.
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;
  // Amp's output through the Claude log processor in Amp's dialect, its
  // standard error as plain error entries.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;

  bool operator==(const Amp&) const = default;
};
BOOST_DESCRIBE_STRUCT(Amp, (), (append_prompt, sdd, dangerously_allow_all, cmd))

// How long a follow-up's `threads fork` may run before its process group is
// killed (120 s, like Claude Code's slash-command probe). Tests shorten it;
// any thread may read or set it.
std::chrono::milliseconds thread_fork_limit();
void set_thread_fork_limit(std::chrono::milliseconds limit);

}  // namespace zq::executors::agents::amp
