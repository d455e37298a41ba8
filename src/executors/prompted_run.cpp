/*
 * Starts a child process, feeds it the prompt through standard input and hands it over once that
 * input is closed. The builder variant only turns a builder into command parts and then delegates,
 * so both share one start path. Failures before the spawn leave nothing to undo, while later ones
 * must stop the child first.
 */
#include "executors/prompted_run.h"

#include <boost/asio/this_coro.hpp>

#include "executors/child_start.h"
#include "utils/process/pipe_writer.h"

namespace zq::executors {

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_with_prompt(
    CommandParts parts, std::filesystem::path current_dir, std::string prompt, CmdOverrides cmd, ExecutionEnv env) {
  auto resolving = CommandParts::resolve(std::move(parts));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));

  auto command = child_start_options(*resolved, std::move(current_dir));
  // Consumes env, laying the profile's variables over it before the command takes them.
  std::move(env).with_profile(cmd).apply_to_command(command);
  auto started = utils::spawn(command);
  if (!started) co_return std::unexpected(ExecutorError::spawn_error(started.error()));
  SpawnedChild spawned{std::move(*started), std::nullopt, std::nullopt};

  const auto ex = co_await boost::asio::this_coro::executor;
  // Collects a failure to open the pipe or to write, so both take the same cleanup below.
  std::error_code failed;
  if (auto writer = utils::PipeWriter::open(ex, spawned.child.take_stdin())) {
    auto op = writer->write_all(std::move(prompt));
    auto written = co_await std::move(op);
    if (!written) failed = written.error();
    // Closed after a failed write too; a child reading its whole input waits for this end of file.
    writer->close();
  } else {
    failed = writer.error();
  }
  // The caller receives only the error and no handle, so the group has to be stopped here.
  if (failed) {
    auto stop = stop_process_group(spawned.child);
    co_await std::move(stop);
    co_return std::unexpected(ExecutorError::io(failed));
  }
  co_return spawned;
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_built_with_prompt(
    std::expected<CommandBuilder, CommandBuildError> builder, std::vector<std::string> extra,
    std::filesystem::path current_dir, std::string prompt, CmdOverrides cmd, ExecutionEnv env) {
  if (!builder) co_return std::unexpected(ExecutorError::command_build(std::move(builder.error())));
  auto parts = builder->build(extra);
  if (!parts) co_return std::unexpected(ExecutorError::command_build(std::move(parts.error())));
  auto op = spawn_with_prompt(std::move(*parts), std::move(current_dir), std::move(prompt), std::move(cmd),
                              std::move(env));
  co_return co_await std::move(op);
}

}  // namespace zq::executors
