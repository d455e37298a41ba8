/*
 * Starts a profile's override command as a child process and feeds it the prompt. Both entry
 * points go through one coroutine, which builds the command line, resolves the program, spawns it
 * in the run directory and returns the child to the caller. A follow-up differs just in its
 * trailing arguments. The prompt is written by a separate task that owns the input pipe, so the
 * caller can have the child before the prompt has been read.
 */
#include "executors/stand_in.h"

#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>

#include "executors/command_builder.h"
#include "utils/pipe_writer.h"
#include "utils/runtime.h"

namespace zq::executors {

namespace {

// The prompt goes in from its own task: an agent that reads its input late
// (or never) must not hold up the start.
boost::asio::awaitable<void> feed_prompt(utils::PipeWriter writer, std::string prompt) {
  auto op = writer.write_all(std::move(prompt));
  auto written = co_await std::move(op);
  // A broken pipe means the child closed its input or exited before reading it all, which an agent
  // may do, so it is not logged.
  if (!written && written.error() != std::errc::broken_pipe)
    spdlog::warn("Failed to write the prompt to the agent: {}", written.error().message());
  // Reached after a failed write too. The child sees end of input here; without it, an agent that
  // reads to the end would keep waiting.
  writer.close();
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> start(StandInAgent agent,
                                                                         std::filesystem::path current_dir,
                                                                         std::string prompt,
                                                                         std::vector<std::string> extra,
                                                                         ExecutionEnv env) {
  // Checked before anything is built, so the error names the agent key rather than a program.
  if (!agent.cmd.base_command_override)
    co_return std::unexpected(ExecutorError::executable_not_found(std::move(agent.agent_key)));
  auto builder = apply_overrides(CommandBuilder(""), agent.cmd);
  if (!builder) co_return std::unexpected(ExecutorError::command_build(std::move(builder.error())));
  auto parts = builder->build(extra);
  if (!parts) co_return std::unexpected(ExecutorError::command_build(std::move(parts.error())));
  auto resolving = CommandParts::resolve(std::move(*parts));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));

  utils::SpawnOptions command;
  // Found on a relative PATH entry: it names a file from here, not from the run directory.
  command.argv.push_back(std::filesystem::absolute(resolved->executable).string());
  command.argv.insert(command.argv.end(), resolved->args.begin(), resolved->args.end());
  command.cwd = std::move(current_dir);
  command.stdin_mode = utils::StdioMode::pipe;
  std::move(env).with_profile(agent.cmd).apply_to_command(command);
  auto started = utils::spawn(command);
  if (!started) co_return std::unexpected(ExecutorError::spawn_error(started.error()));
  // No exit signal and no token: the run ends when the child exits.
  SpawnedChild spawned{std::move(*started), std::nullopt, std::nullopt};

  const auto ex = co_await boost::asio::this_coro::executor;
  auto stdin_writer = utils::PipeWriter::open(ex, spawned.child.take_stdin());
  // The child is already running here, and dropping it would leave its process alive, so the group
  // is stopped before the error is returned.
  if (!stdin_writer) {
    auto stop = stop_process_group(spawned.child);
    co_await std::move(stop);
    co_return std::unexpected(ExecutorError::io(stdin_writer.error()));
  }
  // Joined without a separator: "Fix the bug." and "\nAlways write tests." make two lines because
  // the suffix brings its own newline.
  if (agent.append_prompt) prompt += *agent.append_prompt;
  // The task takes over the writer and the text, so nothing it uses depends on this coroutine's
  // frame.
  utils::spawn(ex, feed_prompt(std::move(*stdin_writer), std::move(prompt)), "stand-in prompt writer");
  co_return spawned;
}

}  // namespace

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_stand_in(
    StandInAgent agent, std::filesystem::path current_dir, std::string prompt, ExecutionEnv env) {
  auto op = start(std::move(agent), std::move(current_dir), std::move(prompt), {}, std::move(env));
  co_return co_await std::move(op);
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_stand_in_follow_up(
    StandInAgent agent, std::filesystem::path current_dir, std::string prompt, std::string session_id,
    std::optional<std::string> reset_to_message_id, ExecutionEnv env) {
  // The order is part of the command line: "session-1" and "msg-7" end it as `session-1 msg-7`,
  // and without a reset id the session id is last.
  std::vector<std::string> extra{std::move(session_id)};
  if (reset_to_message_id) extra.push_back(std::move(*reset_to_message_id));
  auto op = start(std::move(agent), std::move(current_dir), std::move(prompt), std::move(extra), std::move(env));
  co_return co_await std::move(op);
}

}  // namespace zq::executors
