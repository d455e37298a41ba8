// The OpenCode executor's own account of a run: one OpencodeExecutorEvent per
// line of the execution's log, written by the driver and read back by the
// OpenCode normalizer. A line is compact JSON tagged by "type" (written first),
// the variant's fields after it; readers also take an array of the tag and
// the fields in order. Records are plain values; the writers go through the
// shared LogWriter, whose lock keeps each line whole.
#pragma once

#include "executors/executor_error.h"
#include "executors/log_writer.h"
#include "utils/json/node.h"
#include "utils/json/record.h"
#include "utils/values/approvals.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zq::executors::agents::opencode {

namespace executor_event {
// One line the server printed while it started.
struct StartupLog {
  std::string message;
  bool operator==(const StartupLog&) const = default;
};
struct SessionStart {
  std::string session_id;
  bool operator==(const SessionStart&) const = default;
};
// The report of a slash command the executor answered itself.
struct SlashCommandResult {
  std::string message;
  bool operator==(const SlashCommandResult&) const = default;
};
// One event of the server's stream, exactly as received.
struct SdkEvent {
  utils::json::Node event;
};
struct TokenUsage {
  std::uint32_t total_tokens = 0;
  std::uint32_t model_context_window = 0;
  bool operator==(const TokenUsage&) const = default;
};
struct ApprovalResponse {
  std::string tool_call_id;
  utils::ApprovalStatus status;
  bool operator==(const ApprovalResponse&) const = default;
};
struct SystemMessage {
  std::string content;
  bool operator==(const SystemMessage&) const = default;
};
// A plan shown as a tool call under the given call id.
struct PlanPresentation {
  std::string plan;
  std::string synthetic_call_id;
  bool operator==(const PlanPresentation&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};
struct Done {
  bool operator==(const Done&) const = default;
};
BOOST_DESCRIBE_STRUCT(StartupLog, (), (message))
BOOST_DESCRIBE_STRUCT(SessionStart, (), (session_id))
BOOST_DESCRIBE_STRUCT(SlashCommandResult, (), (message))
BOOST_DESCRIBE_STRUCT(SdkEvent, (), (event))
BOOST_DESCRIBE_STRUCT(TokenUsage, (), (total_tokens, model_context_window))
BOOST_DESCRIBE_STRUCT(ApprovalResponse, (), (tool_call_id, status))
BOOST_DESCRIBE_STRUCT(SystemMessage, (), (content))
BOOST_DESCRIBE_STRUCT(PlanPresentation, (), (plan, synthetic_call_id))
BOOST_DESCRIBE_STRUCT(Error, (), (message))
BOOST_DESCRIBE_STRUCT(Done, (), ())

enum class Tag {
  startup_log,
  session_start,
  slash_command_result,
  sdk_event,
  token_usage,
  approval_response,
  system_message,
  plan_presentation,
  error,
  done
};
BOOST_DESCRIBE_ENUM(Tag, startup_log, session_start, slash_command_result, sdk_event, token_usage, approval_response,
                    system_message, plan_presentation, error, done)
}  // namespace executor_event

// The ten variants in their fixed order.
struct OpencodeExecutorEvent
    : std::variant<executor_event::StartupLog, executor_event::SessionStart, executor_event::SlashCommandResult,
                   executor_event::SdkEvent, executor_event::TokenUsage, executor_event::ApprovalResponse,
                   executor_event::SystemMessage, executor_event::PlanPresentation, executor_event::Error,
                   executor_event::Done> {
  using variant::variant;
  using json_tag_type = executor_event::Tag;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr bool json_reads_array = true;
};

// The line trimmed and read as one record; nothing when it is not one.
std::optional<OpencodeExecutorEvent> parse_event_line(std::string_view line);

// Writes the record as one compact line; a failed write is an I/O error.
boost::asio::awaitable<std::expected<void, ExecutorError>> log_event(std::shared_ptr<LogWriter> writer,
                                                                     OpencodeExecutorEvent event);

// The slash command's result line, then the done line only when the first
// was written; the result of the last write.
boost::asio::awaitable<std::expected<void, ExecutorError>> write_slash_command_output(
    std::shared_ptr<LogWriter> writer, std::string message);

}  // namespace zq::executors::agents::opencode
