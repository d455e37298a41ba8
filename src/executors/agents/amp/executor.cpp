/*
 * Builds Amp's command line, starts runs and feeds their output to the log processors. A first run
 * goes straight from the command to a child that is given the prompt. A follow-up needs two
 * processes in turn: one forks the thread and prints the new id, the next continues that id with
 * the prompt. Errors found while building a command are delivered through the returned awaitable,
 * like those of the start itself.
 */
#include "executors/agents/amp/config.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>

#include <boost/asio/this_coro.hpp>

#include "executors/agents/claude_code/log_processor.h"
#include "executors/child_start.h"
#include "executors/logs/stderr_processor.h"
#include "executors/prompted_run.h"
#include "utils/async/msg_store.h"
#include "utils/text/text.h"

namespace zq::executors::agents::amp {

namespace {

// Pinned like Claude Code: "latest" would download and run whatever the
// registry holds at every start.
constexpr std::string_view kAmpBaseCommand = "npx -y @sourcegraph/amp@0.0.1790142911-g7618fb";
constexpr std::string_view kNoThreadId = "AMP threads fork did not return a thread id";

// Held as a plain millisecond count in an atomic, so threads can read and set it without a lock.
std::atomic<std::chrono::milliseconds::rep> amp_fork_limit_ms{120'000};

using AmpSpawnResult = std::expected<SpawnedChild, ExecutorError>;

// The new thread's id: the fork's first non-blank output line, when the fork
// succeeded and that line is one word. Anything else (an error message
// printed by a failed fork) must not become the id a run continues.
std::optional<std::string> forked_thread_id(const utils::CommandOutput& fork) {
  // The exit status is checked first, since a failed fork may print a single word that would pass
  // for an id.
  if (!fork.status.success()) return std::nullopt;
  const auto out = utils::utf8_lossy(fork.out);
  std::string_view rest = out;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto id = utils::trim_whitespace(line);
    if (id.empty()) continue;
    // Only the first non-blank line is judged. "\n T-1 \r\n" gives "T-1", while "Error:
    // none\nT-1\n" gives nothing, because the search doesn't go on past a line of several words.
    for (std::size_t i = 0; i < id.size(); ++i)
      if (utils::whitespace_length_at(id, i)) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

}  // namespace

// The overrides are applied last, on top of the finished parameters. An unset
// dangerously_allow_all counts as false.
std::expected<CommandBuilder, CommandBuildError> Amp::build_command_builder() const {
  std::vector<std::string> params{"--execute", "--stream-json"};
  if (dangerously_allow_all.value_or(false)) params.emplace_back("--dangerously-allow-all");
  return apply_overrides(CommandBuilder(std::string(kAmpBaseCommand)).params(std::move(params)), cmd);
}

namespace {

// Lets spawn() and spawn_follow_up(), which aren't coroutines themselves, return an error as an
// awaitable.
boost::asio::awaitable<AmpSpawnResult> amp_failed(ExecutorError error) { co_return std::unexpected(std::move(error)); }

// Takes its arguments by value so that they live in the coroutine's frame; references could dangle
// while it is suspended on the fork.
boost::asio::awaitable<AmpSpawnResult> amp_follow_up(Amp config, CommandBuilder builder, std::filesystem::path current_dir,
                                                  std::string prompt, CommandParts fork_parts, ExecutionEnv env) {
  auto resolving = CommandParts::resolve(std::move(fork_parts));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));

  // The fork gets no input and isn't handed env, which goes to the continuing run alone.
  // current_dir must not be moved here, as that run needs it too.
  auto fork = child_start_options(*resolved, current_dir, utils::StdioMode::null);
  // A hung fork would hold a blocking-pool thread for ever.
  const auto limit = thread_fork_limit();
  // run_capture blocks until the child ends or the limit passes, so it runs on the blocking pool
  // and not on the thread that drives this coroutine.
  auto running = utils::run_blocking([fork = std::move(fork), limit] { return utils::run_capture(fork, {}, limit); });
  auto forked = co_await std::move(running);
  if (!forked) co_return std::unexpected(ExecutorError::io(forked.error()));
  // Tested before the output is looked at, so that a fork cut off at the limit is reported as such
  // and whatever it printed isn't taken for an id.
  if (forked->timed_out) {
    spdlog::warn("AMP threads fork did not finish within {} ms: {}", limit.count(), utils::utf8_lossy(forked->err));
    co_return std::unexpected(
        ExecutorError::io(fmt::format("AMP threads fork did not finish within {} ms", limit.count())));
  }
  auto thread_id = forked_thread_id(*forked);
  if (!thread_id) {
    // The fork's own error text goes to the log; the caller gets the fixed message. -1 is logged
    // when the status holds no exit code.
    spdlog::warn("AMP threads fork failed (exit code {}): {}", forked->status.code.value_or(-1),
                 utils::utf8_lossy(forked->err));
    co_return std::unexpected(ExecutorError::io(std::string(kNoThreadId)));
  }
  spdlog::debug("AMP threads fork -> new thread id: {}", *thread_id);

  // The same builder made the fork's command, so both processes run with the same base command,
  // parameters and overrides.
  auto parts = builder.build({"threads", "continue", *thread_id});
  if (!parts) co_return std::unexpected(ExecutorError::command_build(std::move(parts.error())));
  // config.cmd is moved in the same call that reads append_prompt and sdd. They are separate
  // members, so the order in which the arguments are evaluated doesn't matter.
  auto op = spawn_with_prompt(std::move(*parts), std::move(current_dir),
                              compose_prompt(config.append_prompt, config.sdd, prompt), std::move(config.cmd),
                              std::move(env));
  co_return co_await std::move(op);
}

}  // namespace

// The command is built during the call itself, before anything is awaited; a build error still
// shows only when the result is awaited.
boost::asio::awaitable<AmpSpawnResult> Amp::spawn(std::filesystem::path current_dir, std::string prompt,
                                               ExecutionEnv env) const {
  auto builder = build_command_builder();
  if (!builder) return amp_failed(ExecutorError::command_build(std::move(builder.error())));
  auto parts = builder->build();
  if (!parts) return amp_failed(ExecutorError::command_build(std::move(parts.error())));
  return spawn_with_prompt(std::move(*parts), std::move(current_dir), compose_prompt(append_prompt, sdd, prompt), cmd,
                           std::move(env));
}

boost::asio::awaitable<AmpSpawnResult> Amp::spawn_follow_up(std::filesystem::path current_dir, std::string prompt,
                                                         std::string session_id, std::optional<std::string>,
                                                         ExecutionEnv env) const {
  auto builder = build_command_builder();
  if (!builder) return amp_failed(ExecutorError::command_build(std::move(builder.error())));
  // Must come before the builder is moved into amp_follow_up() below. The session id is used up
  // here, since the run continues the fork's id and not this one.
  auto fork_parts = builder->build({"threads", "fork", std::move(session_id)});
  if (!fork_parts) return amp_failed(ExecutorError::command_build(std::move(fork_parts.error())));
  // Passes a copy of the whole configuration, so the follow-up doesn't depend on this object
  // staying alive.
  return amp_follow_up(*this, std::move(*builder), std::move(current_dir), std::move(prompt), std::move(*fork_parts),
                       std::move(env));
}

// A follow-up reads the limit once, before its fork starts; a later change affects only later
// forks.
std::chrono::milliseconds thread_fork_limit() { return std::chrono::milliseconds(amp_fork_limit_ms.load()); }

void set_thread_fork_limit(std::chrono::milliseconds limit) { amp_fork_limit_ms.store(limit.count()); }

void Amp::normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const std::filesystem::path& worktree_path,
                         const utils::Executor& ex) const {
  // Both processors below share this provider, so entries from the output and from the standard
  // error are numbered in one sequence. Separate providers starting from the same store could hand
  // out the same index twice.
  const auto provider = logs::EntryIndexProvider::start_from(*store);
  claude_code::ClaudeLogProcessor::process_logs(store, worktree_path, provider, true, ex);
  logs::normalize_stderr_logs(store, provider, ex);
}

}  // namespace zq::executors::agents::amp
