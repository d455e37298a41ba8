/*
 * Starts an OpenCode server as a child process and follows it until it can take requests. The
 * order is start_server, then wait_for_server_url on the stdout descriptor it returns, then
 * wait_for_health on the address found there. The password made at the start goes into the child's
 * environment and stays with OpencodeServer for building request headers. Ownership of the process
 * lies with OpencodeServer, whose destructor kills the whole process group, so dropping it at any
 * stage ends the server. Each wait takes its deadline once, on entry, from server_limits().
 */
#include "executors/agents/opencode/server_process.h"

#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "executors/agents/opencode/executor_event.h"
#include "executors/agents/opencode/server_auth.h"
#include "executors/agents/opencode/server_limits.h"
#include "executors/agents/opencode/server_records.h"
#include "executors/child_start.h"
#include "executors/output_child.h"
#include "executors/spawned_child.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/process/pipe_lines.h"
#include "utils/text/text.h"

namespace zq::executors::agents::opencode {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kListeningPrefix = "opencode server listening on ";
constexpr std::size_t kKeptLines = 64;
constexpr std::size_t kTailLines = 12;

// Goes on reading and discarding output after the address is known. Without it the pipe would fill
// up and the server would block on its next write. It owns the reader and ends quietly at the end
// of output or on a read error.
asio::awaitable<void> server_drain_output(utils::PipeLines lines) {
  std::string line;
  for (;;) {
    auto ready = lines.poll(line);
    if (!ready || *ready == utils::PipeLines::Ready::end) co_return;
    if (*ready == utils::PipeLines::Ready::line) continue;
    auto waiting = lines.readable();
    if (auto readable = co_await std::move(waiting); !readable) co_return;
  }
}

// Reads output line by line until one carries the address. Lines already buffered are used up
// before waiting, and every line, the address line included, is logged and kept before it is
// examined, so it also appears in the log.
asio::awaitable<std::expected<std::string, ExecutorError>> server_read_url(int fd, std::shared_ptr<LogWriter> log) {
  using namespace asio::experimental::awaitable_operators;
  const auto ex = co_await asio::this_coro::executor;
  const auto deadline = Clock::now() + server_limits().url_wait;
  auto reader = utils::PipeReader::open(ex, fd);
  if (!reader) co_return std::unexpected(ExecutorError::io(reader.error()));
  utils::PipeLines lines(std::move(*reader));
  std::vector<std::string> kept;
  std::string line;
  for (;;) {
    // Checked on every pass, so a server that keeps printing other lines cannot stretch the wait.
    // It is also where a timer that wins the race below gets reported.
    if (Clock::now() >= deadline)
      co_return std::unexpected(ExecutorError::io(
          "Timed out waiting for OpenCode server to print listening URL.\nServer output tail:\n" + format_tail(kept)));
    auto ready = lines.poll(line);
    if (!ready) co_return std::unexpected(ExecutorError::io(ready.error()));
    if (*ready == utils::PipeLines::Ready::end)
      co_return std::unexpected(ExecutorError::io(
          "OpenCode server exited before printing listening URL.\nServer output tail:\n" + format_tail(kept)));
    if (*ready == utils::PipeLines::Ready::wait) {
      asio::steady_timer timer(ex, deadline);
      auto waiting = lines.readable() || timer.async_wait(asio::use_awaitable);
      auto got = co_await std::move(waiting);
      // Index 0 means the pipe finished first and may carry an error. If the timer won, nothing is
      // done here: the loop starts again and finds the deadline passed.
      if (got.index() == 0)
        if (auto& readable = std::get<0>(got); !readable) co_return std::unexpected(ExecutorError::io(readable.error()));
      continue;
    }
    // Without a log pipe there is no writer and lines are only kept. A failed log write ends the
    // wait with that error.
    if (log) {
      auto logging = log_event(log, executor_event::StartupLog{line});
      if (auto logged = co_await std::move(logging); !logged) co_return std::unexpected(std::move(logged.error()));
    }
    if (kept.size() < kKeptLines) kept.push_back(line);
    const auto trimmed = utils::trim_whitespace(line);
    if (trimmed.starts_with(kListeningPrefix)) {
      std::string url(utils::trim_whitespace(trimmed.substr(kListeningPrefix.size())));
      // The reader is handed over together with any lines it has buffered, so `lines` must not be
      // used after this.
      utils::spawn(ex, server_drain_output(std::move(lines)), "opencode server output drain");
      co_return url;
    }
  }
}

asio::awaitable<void> server_pause(std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

OpencodeServer::OpencodeServer(utils::Child child, std::string password)
    : server_password(std::move(password)), child_(std::move(child)) {}

// Killing may block, so it runs as a detached job and destruction does not wait for it. The shared
// pointer keeps the child alive until the job is done, and the result is ignored because nobody is
// left to receive it.
OpencodeServer::~OpencodeServer() {
  if (!child_) return;
  auto child = std::make_shared<utils::Child>(std::move(*child_));
  child_.reset();
  utils::run_blocking_detached([child] { (void)utils::kill_process_group(*child); }, "stop OpenCode server");
}

// Resolves the command, spawns it and collects its pipes. Once `out` exists it owns the process,
// so each later early return also stops the server that was just started.
asio::awaitable<std::expected<StartedServer, ExecutorError>> start_server(ServerStart start) {
  auto resolving = CommandParts::resolve(std::move(start.command));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto password = generate_server_password();

  auto command = child_start_options(*resolved, start.directory, utils::StdioMode::null);
  if (start.discard_stderr) command.stderr_mode = utils::StdioMode::null;
  // The destructor kills by process group. Without a group of its own the server would share this
  // process's group, and helpers it starts could not be stopped with it.
  command.new_process_group = true;
  command.env_set.insert(command.env_set.end(), {{"NODE_NO_WARNINGS", "1"},
                                                 {"NO_COLOR", "1"},
                                                 {"OPENCODE_SERVER_USERNAME", "opencode"},
                                                 {"OPENCODE_SERVER_PASSWORD", password}});
  start.env.apply_to_command(command);
  auto spawned = utils::spawn(command);
  if (!spawned) co_return std::unexpected(ExecutorError::spawn_error(spawned.error()));

  StartedServer out{OpencodeServer(std::move(*spawned), std::move(password)), -1, nullptr};
  out.stdout_fd = out.server.child().take_stdout();
  if (out.stdout_fd < 0) co_return std::unexpected(ExecutorError::io("OpenCode server missing stdout"));
  if (start.log_pipe) {
    auto creating = create_stdout_pipe_writer(out.server.child());
    auto writer = co_await std::move(creating);
    // The descriptor is a plain number by now, already taken from the child, so it is closed by
    // hand on this path. On success it passes to the caller.
    if (!writer) {
      ::close(out.stdout_fd);
      co_return std::unexpected(ExecutorError::io(writer.error()));
    }
    out.log_writer = LogWriter::create(std::move(*writer));
  }
  co_return out;
}

std::string format_tail(const std::vector<std::string>& kept) {
  // With 20 kept lines this starts at index 8 and joins the last 12; with 12 or fewer it starts at
  // 0. No newline follows the last line, and an empty list gives an empty string.
  const auto first = kept.size() > kTailLines ? kept.size() - kTailLines : 0;
  std::string out;
  for (auto i = first; i < kept.size(); ++i) {
    if (i > first) out.push_back('\n');
    out += kept[i];
  }
  return out;
}

// Returning does not end the use of the pipe: on success the drain coroutine goes on reading it on
// the strand made here.
asio::awaitable<std::expected<std::string, ExecutorError>> wait_for_server_url(int stdout_fd,
                                                                              std::shared_ptr<LogWriter> log) {
  // The read races a deadline: on a strand the loser's cancellation never
  // runs beside its own completion. It is spawned without the caller's
  // cancellation, whose forwarding can run after the read and its signal are
  // gone; the read ends at its own deadline.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto op = asio::co_spawn(strand, server_read_url(stdout_fd, std::move(log)),
                           asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
  auto url = co_await std::move(op);
  co_return url;
}

// Asks for the health page until a 2xx answer parses and says healthy. Every other outcome only
// replaces last_error, which the time-out message quotes, so the caller learns the latest reason.
// Client and address are taken by value because the coroutine uses them across suspensions.
asio::awaitable<std::expected<void, ExecutorError>> wait_for_health(utils::async_http::Client client,
                                                                   std::string base_url) {
  const auto deadline = Clock::now() + server_limits().health_wait;
  std::string last_error;
  for (;;) {
    if (Clock::now() >= deadline)
      co_return std::unexpected(ExecutorError::io("Timed out waiting for OpenCode server health: " +
                                                  (last_error.empty() ? "unknown error" : last_error)));
    utils::async_http::Request request;
    request.url = base_url + "/global/health";
    // A server that accepts and never answers would otherwise hold the start for ever.
    request.deadline = deadline;
    auto sending = client.send(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) {
      // A request cut off by the wait's own end says nothing new about the server.
      if (answer.error().kind != utils::async_http::Failure::Kind::timeout || last_error.empty())
        last_error = answer.error().detail.empty() ? answer.error().text()
                                                   : answer.error().text() + ": " + answer.error().detail;
    } else if (answer->status < 200 || answer->status >= 300) {
      last_error = "HTTP " + answer->status_text();
    } else if (auto health = utils::json::from_json<HealthResponse>(answer->body); !health) {
      last_error = "failed to parse health response";
    } else if (health->healthy) {
      co_return std::expected<void, ExecutorError>{};
    } else {
      last_error = "unhealthy server (version " + health->version + ")";
    }
    // Follows every failed try, so a refused connection, which fails at once, does not become a
    // busy loop. With the default 150 ms pause and 20 s limit there are at most 134 tries.
    auto pausing = server_pause(server_limits().health_pause);
    co_await std::move(pausing);
  }
}

}  // namespace zq::executors::agents::opencode
