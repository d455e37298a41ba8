// A run's standard output written by the executor itself. An executor that
// speaks its agent's protocol on the real standard output replaces the
// stream the orchestration logs with a pipe of its own
// (`create_stdout_pipe_writer`); one that answers a request in the
// application starts a placeholder child that writes nothing and never ends
// by itself (`spawn_local_output_process`). Either way, what is written to the
// returned writer is the run's standard output, and closing it ends that
// stream. The writer is used by one task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <utility>

#include "utils/async/stream.h"
#include "utils/process/pipe_reader.h"
#include "utils/process/pipe_writer.h"
#include "utils/process/process.h"

namespace zq::executors {

// The child's standard-output descriptor becomes the new pipe's reading end
// (the old one is closed). Errors: "Failed to create pipe: …".
boost::asio::awaitable<std::expected<utils::PipeWriter, utils::IoError>> create_stdout_pipe_writer(
    utils::Child& child);

// A started agent's standard input and output, taken for its protocol, and
// the log pipe that replaces its output as the orchestration reads it.
struct ProtocolPipes {
  utils::PipeWriter stdin_writer;
  utils::PipeReader stdout_reader;
  utils::PipeWriter log_pipe;
};
// What a child started without one of its two pipes is reported as.
struct MissingPipeTexts {
  std::string no_stdout;
  std::string no_stdin;
  // "<agent> missing stdout", "<agent> missing stdin".
  static MissingPipeTexts of_agent(const std::string& agent) {
    return {agent + " missing stdout", agent + " missing stdin"};
  }
};
// On failure the child's group is stopped; the errors are the missing pipe's
// text or the pipe's own.
boost::asio::awaitable<std::expected<ProtocolPipes, utils::IoError>> take_protocol_pipes(utils::Child& child,
                                                                                        MissingPipeTexts missing);

// "/bin/sh -c 'while :; do sleep 3600; done'" leading its own group, with the
// environment and directory of the application. Errors: "Failed to create
// stdout pipe: …", or the start failure's text.
boost::asio::awaitable<std::expected<std::pair<utils::Child, utils::PipeWriter>, utils::IoError>>
spawn_local_output_process();

}  // namespace zq::executors
