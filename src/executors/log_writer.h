// The writer of lines an executor adds to a run's standard output (the pipe
// made by `create_stdout_pipe_writer`): the agent's own lines it copies and
// the lines it writes itself. Shared by the executor's tasks; one
// asynchronous lock keeps each line whole while it is written.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "utils/async/async_mutex.h"
#include "utils/process/pipe_writer.h"

namespace zq::executors {

class LogWriter {
 public:
  static std::shared_ptr<LogWriter> create(utils::PipeWriter writer);
  explicit LogWriter(utils::PipeWriter writer) : writer_(std::move(writer)) {}

  // The line and one line feed, written out before the lock is released.
  boost::asio::awaitable<std::expected<void, std::error_code>> log_raw(std::string line);
  // Whole lines, each ending in its line feed, written out together: one
  // write for a burst of output instead of one per line.
  boost::asio::awaitable<std::expected<void, std::error_code>> log_lines(std::string lines);

 private:
  utils::AsyncMutex mutex_;
  utils::PipeWriter writer_;  // guarded by mutex_
};

}  // namespace zq::executors
