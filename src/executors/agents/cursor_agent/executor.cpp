/*
 * Starts the cursor-agent program for a first run or a follow-up. Both spawn methods hand a copy
 * of the configuration to one coroutine, which waits for the MCP server trust step, then builds
 * the command line, composes the prompt and starts the child. A follow-up differs only in the
 * extra arguments that resume a session.
 */
#include "executors/agents/cursor_agent/config.h"

#include "executors/agents/cursor_agent/mcp_approvals.h"
#include "executors/prompted_run.h"

namespace zq::executors::agents::cursor_agent {

namespace {

using CursorSpawnResult = std::expected<SpawnedChild, ExecutorError>;

// Takes its parameters by value because a coroutine keeps them in its own frame: the agent and the
// caller's strings may be gone by the time the awaitable runs.
boost::asio::awaitable<CursorSpawnResult> start_cursor_run(CursorAgent config, std::filesystem::path current_dir,
                                                           std::string prompt, std::vector<std::string> extra,
                                                           ExecutionEnv env) {
  auto bootstrap = ensure_mcp_server_trust(config, current_dir);
  co_await std::move(bootstrap);
  // Must follow the trust step, which still needs current_dir; here it is moved away.
  auto op = spawn_built_with_prompt(config.build_command_builder(), std::move(extra), std::move(current_dir),
                                    compose_prompt(config.append_prompt, config.sdd, prompt), config.cmd,
                                    std::move(env));
  co_return co_await std::move(op);
}

}  // namespace

std::expected<CommandBuilder, CommandBuildError> CursorAgent::build_command_builder() const {
  std::vector<std::string> params{"-p", "--output-format=stream-json", force.value_or(false) ? "--force" : "--trust"};
  // A model set to an empty string is still passed, as `--model` and an empty argument.
  if (model) {
    params.emplace_back("--model");
    params.push_back(*model);
  }
  return apply_overrides(CommandBuilder("cursor-agent").params(std::move(params)), cmd);
}

boost::asio::awaitable<CursorSpawnResult> CursorAgent::spawn(std::filesystem::path current_dir, std::string prompt,
                                                             ExecutionEnv env) const {
  return start_cursor_run(*this, std::move(current_dir), std::move(prompt), {}, std::move(env));
}

boost::asio::awaitable<CursorSpawnResult> CursorAgent::spawn_follow_up(std::filesystem::path current_dir,
                                                                       std::string prompt, std::string session_id,
                                                                       std::optional<std::string>,
                                                                       ExecutionEnv env) const {
  return start_cursor_run(*this, std::move(current_dir), std::move(prompt), {"--resume", std::move(session_id)},
                          std::move(env));
}

}  // namespace zq::executors::agents::cursor_agent
