/*
 * Relays Droid's stdout so that a process which fails without a word still leaves one JSON error
 * line. report_silent_exit takes over the child's output and spawns silent_exit_copy, which
 * forwards chunks until the output ends. Only if nothing came does the copy poll the process with
 * silent_exit_peek and write a record for a nonzero code.
 */
#include "executors/agents/droid/silent_exit.h"

#include <sys/wait.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>

#include "executors/output_child.h"
#include "utils/process/pipe_reader.h"
#include "utils/process/pipe_writer.h"

namespace zq::executors::agents::droid {

namespace {

namespace asio = boost::asio;

constexpr auto kSilentExitPoll = std::chrono::milliseconds(5);
// Output can end shortly before the process does, so the copy waits for the exit, but not without
// limit.
constexpr auto kSilentExitWait = std::chrono::seconds(2);

// The exit code, once the process is a zombie, without reaping it: the
// orchestration reaps it and records its end. Nothing once it was reaped.
std::optional<int> silent_exit_peek(pid_t pid, bool& gone) {
  // Zeroed because with WNOHANG waitid also returns 0 when nothing has exited yet; si_pid then
  // tells the two apart.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // An interrupted call is tried again at the next poll; other failures, such as no such child,
    // end the polling.
    gone = errno != EINTR;
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;  // still running
  gone = true;
  // A process ended by a signal is gone but has no exit code, so no record is written for it.
  if (info.si_code == CLD_EXITED) return info.si_status;
  return std::nullopt;
}

asio::awaitable<void> silent_exit_copy(utils::PipeReader from, utils::PipeWriter to, std::optional<pid_t> pid) {
  bool wrote = false, copying = true;
  std::string chunk;
  for (;;) {
    chunk.clear();
    auto reading = from.read_some(chunk);
    auto read = co_await std::move(reading);
    if (!read || !*read) break;
    wrote = true;
    // A reader that went away still lets the child write on.
    if (copying) {
      auto writing = to.write_all(chunk);
      copying = (co_await std::move(writing)).has_value();
    }
  }
  if (wrote || !pid || !copying) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + kSilentExitWait;
  bool gone = false;
  std::optional<int> code;
  while (!gone && std::chrono::steady_clock::now() < until) {
    code = silent_exit_peek(*pid, gone);
    if (gone) break;
    timer.expires_after(kSilentExitPoll);
    auto sleeping = timer.async_wait(asio::use_awaitable);
    co_await std::move(sleeping);
  }
  // Also covers a process still running when the wait ran out. Exiting with 0 and no output is not
  // reported.
  if (!code || *code == 0) co_return;
  auto writing = to.write_all(silent_exit_record(*code) + "\n");
  co_await std::move(writing);
}

}  // namespace

// ordered_json writes the members in the order given here.
std::string silent_exit_record(int code) {
  const std::string message = fmt::format(
      "Droid exited with code {} and wrote nothing. Its own log, ~/.factory/logs/droid-log-single.log, may say why "
      "(offline, or signed out: run `droid` and /login).",
      code);
  return nlohmann::ordered_json{{"type", "error"}, {"source", "zelqo"}, {"message", message}, {"timestamp", 0}}.dump();
}

asio::awaitable<std::expected<SpawnedChild, ExecutorError>> report_silent_exit(
    std::expected<SpawnedChild, ExecutorError> spawned) {
  if (!spawned) co_return spawned;
  utils::Child& child = spawned->child;
  const int output = child.take_stdout();
  if (output < 0) co_return spawned;
  const auto ex = co_await asio::this_coro::executor;
  auto reader = utils::PipeReader::open(ex, output);
  std::optional<utils::IoError> failure;
  if (!reader) failure = utils::IoError{utils::IoError::Kind::other, reader.error().message()};
  std::optional<utils::PipeWriter> writer;
  if (!failure) {
    auto creating = create_stdout_pipe_writer(child);
    auto created = co_await std::move(creating);
    if (created) writer.emplace(std::move(*created));
    else failure = std::move(created.error());
  }
  // The child's stdout has already been taken, so the child cannot be handed back as it was; its
  // group is stopped and the caller gets the error.
  if (failure) {
    auto stopping = stop_process_group(child);
    co_await std::move(stopping);
    co_return std::unexpected(ExecutorError::io(std::move(*failure)));
  }
  // The copy gets the pid by value because it runs on after the child has gone back to the caller.
  utils::spawn(ex, silent_exit_copy(std::move(*reader), std::move(*writer), child.pid()), "Droid output copy");
  co_return spawned;
}

}  // namespace zq::executors::agents::droid
