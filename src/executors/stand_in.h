// The plain stand-in executor: how an agent starts until its own executor
// exists. It runs only a profile's `base_command_override` (no real agent
// starts through it), writes the prompt to the child's standard input and
// closes it; the run ends when the child exits. Callers pass the parts of
// their configuration record it needs. Safe to call from any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "executors/cmd_overrides.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"

namespace zq::executors {

struct StandInAgent {
  std::string agent_key;  // "CLAUDE_CODE", …: the program ExecutableNotFound names without an override
  CmdOverrides cmd;
  std::optional<std::string> append_prompt;  // appended to every prompt as it is
};

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_stand_in(
    StandInAgent agent, std::filesystem::path current_dir, std::string prompt, ExecutionEnv env);

// The same command with the session id, then the reset message id when given,
// as the last arguments.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_stand_in_follow_up(
    StandInAgent agent, std::filesystem::path current_dir, std::string prompt, std::string session_id,
    std::optional<std::string> reset_to_message_id, ExecutionEnv env);

}  // namespace zq::executors
