/*
 * Turns a log line into an executor event and writes events as lines through a LogWriter. The
 * writers are coroutines that take the shared_ptr by value, so their frames keep the LogWriter
 * alive while a write is suspended. A slash command's output goes through log_event twice, the
 * second write starting only after the first has finished.
 */
#include "executors/agents/opencode/executor_event.h"

#include "utils/text/text.h"

namespace zq::executors::agents::opencode {

std::optional<OpencodeExecutorEvent> parse_event_line(std::string_view line) {
  auto event = utils::json::from_json<OpencodeExecutorEvent>(utils::trim_whitespace(line));
  if (!event) return std::nullopt;
  return std::move(*event);
}

boost::asio::awaitable<std::expected<void, ExecutorError>> log_event(std::shared_ptr<LogWriter> writer,
                                                                     OpencodeExecutorEvent event) {
  std::string line;
  line.reserve(128);
  utils::json::append_json(line, event);
  auto writing = writer->log_raw(std::move(line));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(ExecutorError::io(written.error()));
  co_return std::expected<void, ExecutorError>{};
}

boost::asio::awaitable<std::expected<void, ExecutorError>> write_slash_command_output(
    std::shared_ptr<LogWriter> writer, std::string message) {
  auto result_line = log_event(writer, OpencodeExecutorEvent(executor_event::SlashCommandResult{std::move(message)}));
  auto written = co_await std::move(result_line);
  // The error goes back unchanged, so a done line never follows a report whose write failed.
  if (!written) co_return written;
  auto done_line = log_event(writer, OpencodeExecutorEvent(executor_event::Done{}));
  co_return co_await std::move(done_line);
}

}  // namespace zq::executors::agents::opencode
