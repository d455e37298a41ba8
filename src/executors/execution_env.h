// What the orchestration hands to every action it starts: the variables the
// child gets, the workspace's repositories, the commit-reminder settings, the
// assistant's role prompt and the MCP servers to add for the run. A plain
// value owned by the caller of `spawn`; an executor changes only its own copy.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "executors/cmd_overrides.h"
#include "executors/commit_reminder.h"
#include "executors/repo_context.h"
#include "utils/process/process.h"

namespace zq::executors::agents::codex {
class PlanHandOvers;
}

namespace zq::executors {

struct ExecutionEnv {
  RepoContext repo_context;
  bool commit_reminder = false;
  std::string commit_reminder_prompt;
  std::string commit_language;
  std::optional<std::string> butler_prompt;
  std::map<std::string, std::string> vars;
  // Server name -> MCP server definition: the run's own, handed to its agent
  // with its start (see mcp::run_mcp_servers), never written into the user's files.
  std::map<std::string, std::shared_ptr<const nlohmann::ordered_json>> mcp_servers;
  // Where a Codex launch leaves its plan slot and channel for the run's log
  // normalizer; null: the plan stays the run's own.
  std::shared_ptr<agents::codex::PlanHandOvers> plan_hand_overs;

  ExecutionEnv(RepoContext repo_context, bool commit_reminder, std::string commit_reminder_prompt,
               std::string commit_language);

  // Replaces an earlier value.
  void insert(std::string name, std::string value) { vars.insert_or_assign(std::move(name), std::move(value)); }
  // `vars` only, never the process environment.
  std::optional<std::string> get(std::string_view name) const;

  // The commit-reminder settings as the one value the agents hand on.
  CommitReminder reminder() const { return {commit_reminder, commit_reminder_prompt, commit_language}; }

  // The profile's variables over the run's.
  ExecutionEnv with_profile(const CmdOverrides& overrides) &&;

  // Sets every variable of `vars` on the command, over what it inherits and
  // what the executor set before; an executor's later sets and removals
  // (SpawnOptions::remove_env) still win.
  void apply_to_command(utils::SpawnOptions& command) const;
};

}  // namespace zq::executors
