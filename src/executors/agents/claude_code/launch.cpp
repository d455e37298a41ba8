// Starting Claude Code: the child in its own process group with stream-JSON
// on both pipes, its output replaced, as the orchestration sees it, by the
// log pipe, and one detached protocol task that speaks to it for the run.
#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <chrono>

#include "executors/agents/claude_code/agent_client.h"
#include "executors/agents/claude_code/command_line.h"
#include "executors/agents/claude_code/config.h"
#include "executors/agents/claude_code/protocol_peer.h"
#include "executors/approvals/executor_approval_service.h"
#include "executors/child_start.h"
#include "executors/log_writer.h"
#include "executors/mcp/agent_config_file.h"
#include "executors/output_child.h"
#include "executors/prompt/language_preference.h"
#include "utils/process/pipe_reader.h"

namespace zq::executors::agents::claude_code {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using SpawnResult = std::expected<SpawnedChild, ExecutorError>;

// Used just to report in a debug line whether the prompt starts with this header; the text itself
// is added by inject_language_preference.
constexpr std::string_view kLaunchLanguageHeader = "[Language Preference]";

// What the protocol task owns for one run.
struct ProtocolTaskInputs {
  // start_claude_code fills this struct by position, so a field that moves here must move there as
  // well.
  utils::PipeWriter stdin_writer;
  utils::PipeReader stdout_reader;
  std::string prompt;
  utils::json::Value hooks;
  PermissionMode permission_mode;
  // The far end of this pipe is what the caller reads as the child's output.
  utils::PipeWriter log_pipe;
  // Shares its state with the token handed out in SpawnedChild, so a cancel by the caller reaches
  // the running task.
  utils::CancellationToken cancel;
  std::shared_ptr<ExecutorApprovalService> approvals;
  // Each way out of the task sends one result, since the caller learns the outcome through this
  // channel.
  utils::OneShotSender<ExecutorExitResult> exit_sender;
  ClientSettings client_settings;
};

std::int64_t launch_elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The run's own MCP servers as Claude Code takes them for one session, so
// the user's ~/.claude.json is never edited for a run.
std::vector<std::string> launch_mcp_arguments(const ExecutionEnv& env) {
  const auto servers = mcp::run_mcp_servers(BaseCodingAgent::CLAUDE_CODE, env);
  // With no servers the flag is left out entirely, so the command line carries no empty
  // configuration.
  if (servers.empty()) return {};
  return {"--mcp-config", nlohmann::ordered_json{{"mcpServers", servers}}.dump()};
}

// The run's command: the configuration's builder with `extra` at the end.
std::expected<CommandParts, CommandBuildError> launch_command(const ClaudeCode& config,
                                                             const std::vector<std::string>& extra) {
  auto builder = config.build_command_builder();
  if (!builder) return std::unexpected(std::move(builder.error()));
  return builder->build(extra);
}

// `in` is taken by value so that it lives in the coroutine frame: start_claude_code has long
// returned while this still runs.
asio::awaitable<void> spawn_internal_protocol_task(ProtocolTaskInputs in) {
  const auto started = Clock::now();
  auto log_writer = LogWriter::create(std::move(in.log_pipe));
  // The log writer and the token are copied, not moved, because the error paths and the peer below
  // need them again.
  auto client = std::make_shared<const ClaudeAgentClient>(log_writer, std::move(in.approvals),
                                                          std::move(in.client_settings), in.cancel);
  const auto ex = co_await asio::this_coro::executor;
  auto [peer, completion] =
      ProtocolPeer::spawn(ex, std::move(in.stdin_writer), std::move(in.stdout_reader), client, in.cancel);
  spdlog::info("Protocol peer created (elapsed_ms={})", launch_elapsed_ms(started));

  auto initializing = peer.initialize(std::move(in.hooks));
  // Success means the line was sent, not that the program has answered it; the next two messages
  // go out without waiting for a reply.
  if (auto sent = co_await std::move(initializing); !sent) {
    spdlog::error("Failed to initialize control protocol: {}", sent.error().to_string());
    // The error goes into the run's log as well, and is awaited before the exit result so that the
    // line is written by the time the caller hears of the failure.
    auto logging = log_writer->log_raw("Error: Failed to initialize - " + sent.error().to_string());
    co_await std::move(logging);
    in.exit_sender.send(ExecutorExitResult::Failure);
    co_return;
  }
  spdlog::info("Initialize sent to CLI (elapsed_ms={})", launch_elapsed_ms(started));

  auto setting_mode = peer.set_permission_mode(in.permission_mode);
  // Unlike the other two messages, a failure here is just a warning and the run goes on.
  if (auto sent = co_await std::move(setting_mode); !sent)
    spdlog::warn("Failed to set permission mode to {}: {}", utils::json::enum_to_text(in.permission_mode),
                 sent.error().to_string());
  spdlog::info("Permission mode sent to CLI (elapsed_ms={})", launch_elapsed_ms(started));

  // The prompt goes last, so the hooks and the permission mode have been sent before the turn
  // begins.
  auto prompting = peer.send_user_message(std::move(in.prompt));
  if (auto sent = co_await std::move(prompting); !sent) {
    spdlog::error("Failed to send prompt: {}", sent.error().to_string());
    auto logging = log_writer->log_raw("Error: Failed to send prompt - " + sent.error().to_string());
    co_await std::move(logging);
    in.exit_sender.send(ExecutorExitResult::Failure);
    co_return;
  }
  spdlog::info("User message sent to CLI, waiting for completion (elapsed_ms={})", launch_elapsed_ms(started));

  auto waiting = completion.receive();
  const auto outcome = co_await std::move(waiting);
  spdlog::info("Read loop completed (CLI finished) (elapsed_ms={})", launch_elapsed_ms(started));
  // If the read loop ends without handing over a value, the run counts as failed.
  in.exit_sender.send(outcome.value_or(ExecutorExitResult::Failure));
}

// `spawn` and `spawn_follow_up` are plain functions that return an awaitable, so an early error
// has to be wrapped in a coroutine of its own.
asio::awaitable<SpawnResult> launch_build_failure(CommandBuildError error) {
  co_return std::unexpected(ExecutorError::command_build(std::move(error)));
}


// Everything is taken by value, the configuration too, so the coroutine does not depend on the
// ClaudeCode object or on the caller's arguments once it is suspended.
asio::awaitable<SpawnResult> start_claude_code(ClaudeCode config, std::filesystem::path current_dir,
                                               std::string prompt, CommandParts command, ExecutionEnv env) {
  auto resolving = CommandParts::resolve(std::move(command));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));

  // A reference into `env`, used again when the inputs are built, so `env` must not be moved from
  // before then.
  const std::string& locale = env.commit_language;
  // The configured text is joined to the prompt first, so that a language header can still stand
  // at the very start.
  prompt = inject_language_preference(config.append_prompt.combine_prompt(prompt), locale);
  spdlog::debug("Language preference injection status (locale={}, has_language_pref={})", locale,
                prompt.starts_with(kLaunchLanguageHeader));

  // The verification prompt reads the repositories' files; nothing is started yet.
  auto composing = utils::run_blocking([&] { return appended_system_prompts(config, env); });
  // The lambda holds references to `config` and `env`; both live in this frame, which stays
  // suspended here until the blocking work is done.
  const auto system_prompts = co_await std::move(composing);

  auto options = child_start_options(*resolved, current_dir);
  // All texts share one flag, placed after the resolved arguments.
  if (!system_prompts.empty())
    options.argv.insert(options.argv.end(), {"--append-system-prompt", joined_system_prompt(system_prompts)});
  // Works on a copy, because the reminder and repository fields of `env` are read further down.
  // The removals below must come after this step: a profile that sets CODEX_ENTRYPOINT would
  // otherwise bring it back.
  ExecutionEnv(env).with_profile(config.cmd).apply_to_command(options);
  if (config.disable_api_key.value_or(false)) {
    options.remove_env("ANTHROPIC_API_KEY");
    spdlog::info("ANTHROPIC_API_KEY removed from environment");
  }
  for (const char* name : {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CODEX_ENTRYPOINT", "AMP_ENTRYPOINT"})
    options.remove_env(name);

  auto started = utils::spawn(options);
  if (!started) co_return std::unexpected(ExecutorError::spawn_error(started.error()));
  utils::Child child = std::move(*started);
  const auto ex = co_await asio::this_coro::executor;
  auto taking = take_protocol_pipes(child, MissingPipeTexts::of_agent("Claude Code"));
  auto pipes = co_await std::move(taking);
  if (!pipes) co_return std::unexpected(ExecutorError::io(pipes.error()));

  utils::CancellationToken cancel;
  // The sender goes to the protocol task and the receiver to the caller.
  auto [exit_sender, exit_signal] = utils::make_oneshot<ExecutorExitResult>();
  ProtocolTaskInputs inputs{
      std::move(pipes->stdin_writer),
      std::move(pipes->stdout_reader),
      std::move(prompt),
      config.get_hooks(env.commit_reminder),
      permission_mode_for(config),
      std::move(pipes->log_pipe),
      cancel,
      config.approval_service.service,
      std::move(exit_sender),
      ClientSettings{env.repo_context, env.commit_reminder_prompt, locale, current_dir},
  };
  // The task is detached, so this function returns without waiting for the opening messages; later
  // failures show up through the exit signal, not in the returned value.
  utils::spawn(ex, spawn_internal_protocol_task(std::move(inputs)), "Claude Code protocol task");
  co_return SpawnedChild{std::move(child), std::move(exit_signal), std::move(cancel)};
}

}  // namespace

asio::awaitable<SpawnResult> ClaudeCode::spawn(std::filesystem::path current_dir, std::string prompt,
                                               ExecutionEnv env) const {
  // The servers are read from `env` before it is moved into spawn_internal.
  auto parts = launch_command(*this, launch_mcp_arguments(env));
  if (!parts) return launch_build_failure(std::move(parts.error()));
  return spawn_internal(std::move(current_dir), std::move(prompt), std::move(*parts), std::move(env));
}

asio::awaitable<SpawnResult> ClaudeCode::spawn_follow_up(std::filesystem::path current_dir, std::string prompt,
                                                         std::string session_id,
                                                         std::optional<std::string> reset_to_message_id,
                                                         ExecutionEnv env) const {
  // The resume arguments come ahead of the MCP flags, and both follow what the configuration
  // itself puts on the command line.
  auto extra = resume_arguments(session_id, reset_to_message_id);
  for (auto& argument : launch_mcp_arguments(env)) extra.push_back(std::move(argument));
  auto parts = launch_command(*this, extra);
  if (!parts) return launch_build_failure(std::move(parts.error()));
  return spawn_internal(std::move(current_dir), std::move(prompt), std::move(*parts), std::move(env));
}

asio::awaitable<SpawnResult> ClaudeCode::spawn_internal(std::filesystem::path current_dir, std::string prompt,
                                                        CommandParts command, ExecutionEnv env) const {
  return start_claude_code(*this, std::move(current_dir), std::move(prompt), std::move(command), std::move(env));
}

}  // namespace zq::executors::agents::claude_code
