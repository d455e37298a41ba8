// The Cursor agent's configuration of one profile variant (the
// "CURSOR_AGENT" payload of a CodingAgent; the contract in agent_config.h):
// "sdd", "force" and "model" of its own, no approval handle. Also the
// agent's executor: one turn per process, the whole prompt on standard
// input, the configured MCP servers pre-approved before each run
// (mcp_approvals.h), and the normalizing of its output (log_processor.cpp).
#pragma once

#include "executors/agent_config.h"

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::cursor_agent {

struct CursorAgent {
  AppendPrompt append_prompt;
  std::optional<bool> sdd;
  std::optional<bool> force;  // "--force" when true, else "--trust"
  std::optional<std::string> model;
  CmdOverrides cmd;

  static constexpr std::string_view json_struct_name = "CursorAgent";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{std::string_view("sdd"), std::string_view("force"),
                                                    std::string_view("model")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "mcp.json" in ~/.cursor.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "INSTALLATION_FOUND" when "cursor-agent" is found (PATH refreshed from
  // the login shells when needed) and the MCP file exists, else "NOT_FOUND".
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // executor.cpp. "cursor-agent -p --output-format=stream-json", "--force"
  // when `force` is true else "--trust", "--model" and the model when set,
  // then the profile's overrides.
  std::expected<CommandBuilder, CommandBuildError> build_command_builder() const;
  // Pre-approves the MCP servers (never failing the run), then starts the
  // agent with the composed prompt; no exit signal, no token.
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  // The same with "--resume" and the id after every other argument; the
  // reset point is not used.
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;
  // log_processor.cpp: the JSON lines of standard output and the error text
  // of standard error, as two tasks on `ex` sharing one index provider that
  // starts after the store's entries.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;

  bool operator==(const CursorAgent&) const = default;
};
BOOST_DESCRIBE_STRUCT(CursorAgent, (), (append_prompt, sdd, force, model, cmd))

}  // namespace zq::executors::agents::cursor_agent
