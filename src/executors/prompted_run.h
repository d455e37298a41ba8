// Starting an agent that reads its whole prompt from standard input, one
// turn per process (Amp, the Cursor agent, Droid): resolve the command,
// start it in its own process group, write the prompt and close the input.
// Safe to call from any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "executors/cmd_overrides.h"
#include "executors/command_builder.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"

namespace zq::executors {

// Runs `parts` in `current_dir` with NPM_CONFIG_LOGLEVEL=error, then the
// run's variables with the profile's `cmd.env` over them; returns once the
// whole prompt is written and standard input closed. A failed write stops
// the child's group and is the error. No exit signal, no cancel token.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_with_prompt(
    CommandParts parts, std::filesystem::path current_dir, std::string prompt, CmdOverrides cmd, ExecutionEnv env);

// The same from an agent's command builder with `extra` after its arguments
// (a follow-up's session arguments); a build error is the spawn's error.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_built_with_prompt(
    std::expected<CommandBuilder, CommandBuildError> builder, std::vector<std::string> extra,
    std::filesystem::path current_dir, std::string prompt, CmdOverrides cmd, ExecutionEnv env);

}  // namespace zq::executors
