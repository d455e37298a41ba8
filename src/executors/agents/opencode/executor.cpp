/*
 * Starts an OpenCode server process for a prompt and leaves the conversation with it to a driver
 * task. Both public methods end in spawn_inner, which builds the command, waits for the server to
 * start, fills the run's settings and spawns the driver. The caller gets the child process, a
 * receiver for the exit result and a cancellation token shared with the driver.
 */
#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "executors/agents/opencode/config.h"
#include "executors/agents/opencode/server_env.h"
#include "executors/agents/opencode/server_process.h"
#include "executors/agents/opencode/session_driver.h"
#include "executors/slash_command.h"
#include "utils/async/oneshot.h"
#include "utils/text/text.h"

namespace zq::executors::agents::opencode {

namespace {

using OpencodeSpawnResult = std::expected<SpawnedChild, ExecutorError>;

// Takes its arguments by value because a coroutine may run after its caller's variables are gone.
// Errors up to the server's start are returned; from then on the driver reports through the exit
// signal.
boost::asio::awaitable<OpencodeSpawnResult> spawn_inner(Opencode config, std::filesystem::path current_dir,
                                                        std::string prompt, std::optional<std::string> session_id,
                                                        ExecutionEnv env) {
  auto slash_command = parse_slash_command<OpencodeSlashCommand>(prompt);
  // A slash command goes exactly as typed.
  std::string first_prompt = slash_command ? prompt : compose_prompt(config.append_prompt, config.sdd, prompt);
  auto builder = config.build_command_builder();
  if (!builder) co_return std::unexpected(ExecutorError::command_build(std::move(builder.error())));
  auto parts = builder->build();
  if (!parts) co_return std::unexpected(ExecutorError::command_build(std::move(parts.error())));

  RunConfig run;
  // These fields are read from env before it is moved into the server's environment below.
  run.repo_context = env.repo_context;
  run.commit_reminder = env.reminder();
  run.commit_language = env.commit_language;
  ServerStart start{std::move(*parts), current_dir,
                    build_config_content_env(config.auto_compact,
                                             build_permission_env(config.auto_approve, std::move(env).with_profile(config.cmd))),
                    true, false};
  auto starting = start_server(std::move(start));
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));

  // The sending half goes to the driver, the receiving half to the caller.
  auto [exit_sender, exit_receiver] = utils::make_oneshot<ExecutorExitResult>();
  utils::CancellationToken cancel;
  run.directory = utils::utf8_lossy(current_dir.native());
  run.prompt = std::move(first_prompt);
  run.server_password = started->server.server_password;
  run.models_cache_key = config.compute_models_cache_key();
  run.session_id = std::move(session_id);
  run.model = config.model;
  run.variant = config.variant;
  run.agent = config.agent;
  // Left null under auto approval, where the listener approves requests without asking.
  if (!config.auto_approve) run.approvals = config.approval_service.service;
  run.auto_approve = config.auto_approve;
  // Either setting turns on plan mode; an unset one counts as false.
  run.plan_mode = config.plan.value_or(false) || config.sdd.value_or(false);
  // The token is copied here and moved to the caller further down, so the caller's cancellation
  // reaches the driver.
  DriverTask task{std::move(run),   std::move(slash_command), started->log_writer, cancel,
                  ExitSignalSender(std::move(exit_sender)), started->stdout_fd};
  const auto ex = co_await boost::asio::this_coro::executor;
  // The driver runs as a task of its own on the current executor, so this coroutine returns
  // without waiting for the session to end.
  utils::spawn(ex, run_driver(std::move(task)), "OpenCode session driver");
  co_return SpawnedChild{*started->server.take_child(), std::move(exit_receiver), std::move(cancel)};
}

}  // namespace

// Passes a copy of the whole configuration, so the returned task doesn't depend on this object
// staying alive.
boost::asio::awaitable<OpencodeSpawnResult> Opencode::spawn(std::filesystem::path current_dir, std::string prompt,
                                                             ExecutionEnv env) const {
  return spawn_inner(*this, std::move(current_dir), std::move(prompt), std::nullopt, std::move(env));
}

boost::asio::awaitable<OpencodeSpawnResult> Opencode::spawn_follow_up(std::filesystem::path current_dir,
                                                                       std::string prompt, std::string session_id,
                                                                       std::optional<std::string> reset_to_message_id,
                                                                       ExecutionEnv env) const {
  std::optional<std::string> resumed = std::move(session_id);
  // A reset drops the session id, so the run starts like a first one. The message id itself is not
  // used any further.
  if (reset_to_message_id) {
    spdlog::info("OpenCode: reset_to_message_id set, starting fresh session instead of forking");
    resumed.reset();
  }
  return spawn_inner(*this, std::move(current_dir), std::move(prompt), std::move(resumed), std::move(env));
}

}  // namespace zq::executors::agents::opencode
