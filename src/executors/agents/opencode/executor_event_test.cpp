/*
 * Checks the record format in both directions and then the two writers. The format tests compare
 * exact JSON text and the variant index that a line reads back to. The writer tests run the
 * coroutines on the shared test runtime against a real pipe, whose read end the test holds.
 */
#include "executors/agents/opencode/executor_event.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "tests/support/test_runtime.h"

namespace zq::executors::agents::opencode {
namespace {

namespace ev = executor_event;

// The parse result is dereferenced unchecked, so the text given here must be valid JSON.
OpencodeExecutorEvent opencode_event_from(std::string_view sdk_event_text) {
  return ev::SdkEvent{*utils::json::parse(sdk_event_text)};
}

TEST(OpencodeExecutorEvent, WritesEachVariantCompactTypeFirstAndReadsItBack) {
  // The sdk_event row has key b twice with a in between, so it passes only if the node keeps both
  // order and duplicates. The approval rows differ on purpose: a denial without a reason writes
  // "reason":null, an approval writes no reason field.
  const std::pair<OpencodeExecutorEvent, const char*> cases[] = {
      {ev::StartupLog{"listening on 127.0.0.1:4096"}, R"({"type":"startup_log","message":"listening on 127.0.0.1:4096"})"},
      {ev::SessionStart{"ses_1"}, R"({"type":"session_start","session_id":"ses_1"})"},
      {ev::SlashCommandResult{"## Models"}, R"({"type":"slash_command_result","message":"## Models"})"},
      {opencode_event_from(R"({"type":"x","properties":{"b":1,"a":2,"b":3}})"),
       R"({"type":"sdk_event","event":{"type":"x","properties":{"b":1,"a":2,"b":3}}})"},
      {ev::TokenUsage{12000, 200000}, R"({"type":"token_usage","total_tokens":12000,"model_context_window":200000})"},
      {ev::ApprovalResponse{"call_7", utils::ApprovalStatus::denied(std::nullopt)},
       R"({"type":"approval_response","tool_call_id":"call_7","status":{"status":"denied","reason":null}})"},
      {ev::ApprovalResponse{"c", {utils::ApprovalStatus::Kind::approved, std::nullopt}},
       R"({"type":"approval_response","tool_call_id":"c","status":{"status":"approved"}})"},
      {ev::SystemMessage{"note"}, R"({"type":"system_message","content":"note"})"},
      {ev::PlanPresentation{"1. do", "plan-1"}, R"({"type":"plan_presentation","plan":"1. do","synthetic_call_id":"plan-1"})"},
      {ev::Error{"failed"}, R"({"type":"error","message":"failed"})"},
      {ev::Done{}, R"({"type":"done"})"},
  };
  for (const auto& [event, line] : cases) {
    EXPECT_EQ(utils::json::to_json(event), line);
    const auto back = parse_event_line(line);
    ASSERT_TRUE(back) << line;
    // SdkEvent has no equality operator, so the events are compared by index and by the text they
    // write again.
    EXPECT_EQ(back->index(), event.index()) << line;
    EXPECT_EQ(utils::json::to_json(*back), line);
  }
}

TEST(OpencodeExecutorEvent, ReadsOnlyWholeRecordsOfTheTenTags) {
  struct Case {
    const char* line;
    std::optional<std::size_t> variant;  // nothing: no record
  };
  // The numbers are variant indexes counted from 0, so 9 is Done. total_tokens is 32 bits
  // unsigned: 4294967295 reads and 4294967296 does not. An unknown field is ignored, while a
  // missing or repeated field of the variant rejects the line.
  const Case cases[] = {
      {R"({"type":"done","extra":1})", 9},
      {R"({"type":"Done"})", std::nullopt},
      {R"({"message":"x"})", std::nullopt},
      {R"({"type":"token_usage","total_tokens":5})", std::nullopt},
      {R"({"type":"token_usage","total_tokens":-1,"model_context_window":1})", std::nullopt},
      {R"({"type":"token_usage","total_tokens":1.5,"model_context_window":1})", std::nullopt},
      {R"({"type":"token_usage","total_tokens":4294967296,"model_context_window":1})", std::nullopt},
      {R"({"type":"token_usage","total_tokens":4294967295,"model_context_window":1})", 4},
      {R"({"session_id":"s","type":"session_start"})", 1},
      {R"({"type":"session_start","session_id":"s","session_id":"t"})", std::nullopt},
      {R"({"type":"approval_response","tool_call_id":"c1","status":{"status":"timed_out"}})", 5},
      {R"({"type":"sdk_event","event":"not an object"})", 3},
      {R"({"type":"sdk_event"})", std::nullopt},
      {"   {\"type\":\"done\"}\t ", 9},
      {R"({"type":"done"} {"type":"done"})", std::nullopt},
      {R"(["session_start","ses_9"])", 1},
      {R"(["token_usage",1])", std::nullopt},
      {R"(["done"])", 9},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto event = parse_event_line(c.line);
    // This must stop the test on a mismatch, because the index check below dereferences c.variant.
    ASSERT_EQ(event.has_value(), c.variant.has_value()) << c.line;
    if (event) {
      EXPECT_EQ(event->index(), *c.variant) << c.line;
    }
  }
  const auto timed_out = parse_event_line(R"({"type":"approval_response","tool_call_id":"c1","status":{"status":"timed_out"}})");
  EXPECT_EQ(std::get<ev::ApprovalResponse>(*timed_out),
            (ev::ApprovalResponse{"c1", {utils::ApprovalStatus::Kind::timed_out, std::nullopt}}));
}

TEST(OpencodeExecutorEvent, KeepsAnyTextOnOneLine) {
  const std::string text = "said \"hi\"\tthen\nleft\r\n\x01 and \xff";
  const auto line = utils::json::to_json(OpencodeExecutorEvent(ev::StartupLog{text}));
  // A raw newline would split one record over two log lines, so it has to be escaped.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\t'), std::string::npos);
  const auto back = parse_event_line(line);
  ASSERT_TRUE(back);
  // The lone 0xFF byte is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD; the rest
  // returns unchanged.
  EXPECT_EQ(std::get<ev::StartupLog>(*back).message, "said \"hi\"\tthen\nleft\r\n\x01 and \xEF\xBF\xBD");
}

template <class T>
T opencode_run(boost::asio::awaitable<T> task) {
  // get() blocks the calling thread until the coroutine ends and rethrows what it threw.
  return boost::asio::co_spawn(test::test_runtime().executor(), std::move(task), boost::asio::use_future).get();
}

// The write end goes to the PipeWriter; the caller owns read_end and has to close it.
std::shared_ptr<LogWriter> opencode_pipe_writer(int& read_end) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  read_end = fds[0];
  auto writer = utils::PipeWriter::open(test::test_runtime().executor(), fds[1]);
  EXPECT_TRUE(writer);
  return LogWriter::create(std::move(*writer));
}

std::string opencode_read_all(int fd) {
  std::string out;
  char buffer[4096];
  // The loop ends at end of file, which a pipe reports only once its write end is closed
  // everywhere.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

TEST(OpencodeLogWriter, WritesWholeLinesAndTheDoneLineAfterASlashCommandResult) {
  int read_end = -1;
  auto writer = opencode_pipe_writer(read_end);
  EXPECT_TRUE(opencode_run(log_event(writer, ev::SessionStart{"ses_1"})));
  EXPECT_TRUE(opencode_run(write_slash_command_output(writer, "line one\nline two")));
  // Dropping the last reference has to close the write end, or the read below would wait forever.
  writer.reset();
  EXPECT_EQ(opencode_read_all(read_end),
            "{\"type\":\"session_start\",\"session_id\":\"ses_1\"}\n"
            "{\"type\":\"slash_command_result\",\"message\":\"line one\\nline two\"}\n"
            "{\"type\":\"done\"}\n");
}

TEST(OpencodeLogWriter, AFailedWriteIsAnInputOutputError) {
  int read_end = -1;
  auto writer = opencode_pipe_writer(read_end);
  ::close(read_end);
  // Nobody can read the pipe any more, so the first write fails and its error is the result.
  const auto result = opencode_run(write_slash_command_output(writer, "report"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ExecutorError::Kind::Io);
}

}  // namespace
}  // namespace zq::executors::agents::opencode
