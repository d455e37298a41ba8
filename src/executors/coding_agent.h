// The nine agents' configurations as one closed union, and what every
// operation on an agent's configuration forwards to (a plain selection on the
// variant, no registry). JSON: externally tagged by the agent's key
// ({"CLAUDE_CODE": {...}}; "CURSOR" read as the Cursor agent). Also the
// agents' capability lists. Plain values: each run works on its own copy; the
// approval handle it attaches is the only shared state.
#pragma once

#include "executors/agent_config.h"
#include "executors/agents/amp/config.h"
#include "executors/agents/claude_code/config.h"
#include "executors/agents/codex/config.h"
#include "executors/agents/copilot/config.h"
#include "executors/agents/cursor_agent/config.h"
#include "executors/agents/droid/config.h"
#include "executors/agents/gemini/config.h"
#include "executors/agents/opencode/config.h"
#include "executors/agents/qwen_code/config.h"
#include "executors/availability.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/logs/default_slash_commands.h"
#include "executors/mcp/mcp_config.h"
#include "executors/spawned_child.h"
#include "records/profile_id.h"
#include "utils/async/runtime.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::utils {
class MsgStore;
}

namespace zq::executors {

enum class BaseAgentCapability { SESSION_FORK, SETUP_HELPER, CONTEXT_USAGE };
BOOST_DESCRIBE_ENUM(BaseAgentCapability, SESSION_FORK, SETUP_HELPER, CONTEXT_USAGE)

// The agent's fixed list, in the enumeration's order.
std::vector<BaseAgentCapability> capabilities(BaseCodingAgent agent);

// Every alternative meets the agents' contract (agent_config.h).
template <AgentConfig... Configs>
using AgentConfigs = std::variant<Configs...>;

// Alternatives in the order of BaseCodingAgent.
struct CodingAgent : AgentConfigs<agents::claude_code::ClaudeCode, agents::amp::Amp, agents::gemini::Gemini,
                                  agents::codex::Codex, agents::opencode::Opencode, agents::cursor_agent::CursorAgent,
                                  agents::qwen_code::QwenCode, agents::copilot::Copilot, agents::droid::Droid> {
  using variant::variant;
  using json_tag_type = BaseCodingAgent;

  BaseCodingAgent base_agent() const { return static_cast<BaseCodingAgent>(index()); }
  std::vector<BaseAgentCapability> capabilities() const { return executors::capabilities(base_agent()); }

  std::optional<std::filesystem::path> default_mcp_config_path() const;
  bool supports_mcp() const { return default_mcp_config_path().has_value(); }
  // Where the agent keeps its MCP servers; `servers` empty.
  mcp::McpConfig get_mcp_config() const { return mcp::agent_mcp_config(base_agent()); }
  // The built-in server catalogue in the agent's form, "meta" included.
  nlohmann::ordered_json preconfigured_mcp() const;
  // Keep this configuration alive until the result is in.
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  // The three start operations. Each copies what it needs of this
  // configuration before returning, so the configuration may go at once.
  StartResult spawn(std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) const;
  StartResult spawn_follow_up(std::filesystem::path current_dir, std::string prompt, std::string session_id,
                              std::optional<std::string> reset_to_message_id, ExecutionEnv env) const;
  // Unless the agent reviews in its own way: a follow-up in the session when
  // one is given (no reset point), else a fresh run.
  StartResult spawn_review(std::filesystem::path current_dir, std::string prompt, std::optional<std::string> session_id,
                           ExecutionEnv env) const;

  // Starts the tasks on `ex` that turn the run's output in `store` into
  // conversation entries, and returns.
  void normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                      const utils::Executor& ex) const;
  // The patches that publish the agent's slash commands for `workdir`; unless
  // the agent discovers its own, one patch with none, discovery finished.
  SlashCommandPatches available_slash_commands(std::filesystem::path workdir) const;

  // Stores the handle in the configurations that ask for approvals (replacing
  // any earlier one); Amp, the Cursor agent and Droid drop it.
  void attach_approvals(std::shared_ptr<ExecutorApprovalService> approvals);
  // Where Codex's normalizer finds the plan slot and channel its launch left;
  // the other agents drop it.
  void attach_plan_hand_overs(std::shared_ptr<agents::codex::PlanHandOvers> table);
};

// The key of its agent.
std::string_view to_string(const CodingAgent& agent);

}  // namespace zq::executors
