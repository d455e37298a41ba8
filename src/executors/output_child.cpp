/*
 * Connects a child process with the executor so that the executor writes what the orchestration
 * reads as the run's output. For a real agent, take_protocol_pipes first takes the original
 * streams for the protocol and then has create_stdout_pipe_writer put a new pipe in place of the
 * output. For a local answer, spawn_local_output_process makes the same exchange on a placeholder.
 * In both cases the reading end goes to the child object and the writing end to the caller.
 */
#include "executors/output_child.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include <cerrno>
#include <optional>
#include <system_error>

#include "executors/spawned_child.h"

namespace zq::executors {

namespace {

struct PipeEnds {
  int read = -1, write = -1;
};

// Both ends close on exec, so no later child holds the stream open.
std::expected<PipeEnds, std::error_code> open_pipe() {
  int fds[2];
  // Setting the flag as the pipe is created leaves no moment in which a fork and exec on another
  // thread could inherit the ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return PipeEnds{fds[0], fds[1]};
}

utils::IoError other(std::string text) { return {utils::IoError::Kind::other, std::move(text)}; }

}  // namespace

boost::asio::awaitable<std::expected<ProtocolPipes, utils::IoError>> take_protocol_pipes(utils::Child& child,
                                                                                        MissingPipeTexts missing) {
  const auto ex = co_await boost::asio::this_coro::executor;
  std::optional<utils::IoError> failure;
  // Both are taken before either is checked. If both are missing, the text for stdout is the one
  // reported; if one is, the other is closed here.
  const int stdout_fd = child.take_stdout();
  const int stdin_fd = child.take_stdin();
  if (stdout_fd < 0 || stdin_fd < 0) {
    failure = other(stdout_fd < 0 ? std::move(missing.no_stdout) : std::move(missing.no_stdin));
    for (int fd : {stdout_fd, stdin_fd})
      if (fd >= 0) ::close(fd);
  }
  std::optional<utils::PipeReader> reader;
  std::optional<utils::PipeWriter> writer;
  if (!failure) {
    // Both opens run before either result is examined, so a failed reader does not leave the stdin
    // descriptor unhandled. The reader's error is reported first.
    auto opened_reader = utils::PipeReader::open(ex, stdout_fd);
    auto opened_writer = utils::PipeWriter::open(ex, stdin_fd);
    if (!opened_reader) failure = other(opened_reader.error().message());
    else if (!opened_writer) failure = other(opened_writer.error().message());
    if (opened_reader) reader.emplace(std::move(*opened_reader));
    if (opened_writer) writer.emplace(std::move(*opened_writer));
  }
  if (!failure) {
    // Has to follow take_stdout above: exchanging the output while the child still held the
    // agent's real stream would close the stream the protocol reads.
    auto creating = create_stdout_pipe_writer(child);
    auto log_pipe = co_await std::move(creating);
    if (log_pipe) co_return ProtocolPipes{std::move(*writer), std::move(*reader), std::move(*log_pipe)};
    failure = std::move(log_pipe.error());
  }
  // A started child that cannot be handed over is stopped, never left running.
  auto stopping = stop_process_group(child);
  co_await std::move(stopping);
  co_return std::unexpected(std::move(*failure));
}

boost::asio::awaitable<std::expected<utils::PipeWriter, utils::IoError>> create_stdout_pipe_writer(
    utils::Child& child) {
  auto ends = open_pipe();
  if (!ends) co_return std::unexpected(other("Failed to create pipe: " + ends.error().message()));
  const auto ex = co_await boost::asio::this_coro::executor;
  auto writer = utils::PipeWriter::open(ex, ends->write);
  if (!writer) {
    ::close(ends->read);
    co_return std::unexpected(other(writer.error().message()));
  }
  // Done last, once nothing more can fail, so after an error the child still has its own output.
  child.replace_stdout(ends->read);
  co_return std::move(*writer);
}

boost::asio::awaitable<std::expected<std::pair<utils::Child, utils::PipeWriter>, utils::IoError>>
spawn_local_output_process() {
  // The pipe comes before the process, so running out of descriptors is found while there is
  // nothing to stop.
  auto ends = open_pipe();
  if (!ends) co_return std::unexpected(other("Failed to create stdout pipe: " + ends.error().message()));
  // The loop starts a new sleep each hour, so the placeholder does not end by itself. Its own
  // group lets the shell and its current sleep be stopped together.
  auto started = utils::spawn({.argv = {"/bin/sh", "-c", "while :; do sleep 3600; done"},
                               .stdin_mode = utils::StdioMode::null,
                               .stdout_mode = utils::StdioMode::pipe,
                               .stderr_mode = utils::StdioMode::pipe,
                               .new_process_group = true});
  if (!started) {
    ::close(ends->read);
    ::close(ends->write);
    co_return std::unexpected(other(started.error().message()));
  }
  utils::Child child = std::move(*started);
  const auto ex = co_await boost::asio::this_coro::executor;
  auto writer = utils::PipeWriter::open(ex, ends->write);
  if (!writer) {
    ::close(ends->read);
    // From the spawn on a process is running, so this error path has to stop it as well as close
    // the reading end.
    auto stop = stop_process_group(child);
    co_await std::move(stop);
    co_return std::unexpected(other(writer.error().message()));
  }
  child.replace_stdout(ends->read);
  co_return std::pair{std::move(child), std::move(*writer)};
}

}  // namespace zq::executors
