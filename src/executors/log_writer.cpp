/*
 * Sends a single line and a burst of lines down the same path: take the lock, write all, return
 * the write's result.
 */
#include "executors/log_writer.h"

#include <string>

namespace zq::executors {

std::shared_ptr<LogWriter> LogWriter::create(utils::PipeWriter writer) {
  return std::make_shared<LogWriter>(std::move(writer));
}

boost::asio::awaitable<std::expected<void, std::error_code>> LogWriter::log_raw(std::string line) {
  line += '\n';
  return log_lines(std::move(line));
}

boost::asio::awaitable<std::expected<void, std::error_code>> LogWriter::log_lines(std::string lines) {
  auto locking = mutex_.lock();
  // The guard lives until the coroutine ends, so the lock is held across the suspended write.
  auto guard = co_await std::move(locking);
  auto writing = writer_.write_all(std::move(lines));
  co_return co_await std::move(writing);
}

}  // namespace zq::executors
