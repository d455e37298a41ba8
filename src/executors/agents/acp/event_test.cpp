/*
 * Pins the text form of the event log from both sides: which lines read as which kind of event,
 * which lines must fail, and the exact text each event is written back as. A table drives single
 * lines through the parser and the writer, and a second test looks at the payloads themselves.
 */
#include "executors/agents/acp/event.h"

#include <gtest/gtest.h>

#include <optional>

namespace zq::executors::agents::acp {
namespace {

using Kind = AcpEvent::Kind;

// The views point at string literals, which live as long as the program, so the table needs no
// copies.
struct LineCase {
  std::string_view line;
  std::optional<Kind> kind;   // nothing: the line fails
  std::string_view written;   // the event written back, without its line feed
};

// Lines that must fail cover text that is not JSON, a wrong or wrongly cased variant name, two
// keys in one object, payloads of the wrong type, and an ApprovalResponse with a field missing or
// given twice. Lines that read may still be written back differently: an ApprovalResponse loses
// unknown keys, puts tool_call_id before status, and gains "reason":null when denied without a
// reason. Protocol records come back with their member order intact, as "_meta" with z before a
// shows.
const LineCase kLineCases[] = {
    {"   \t ", std::nullopt, ""},
    {"not json", std::nullopt, ""},
    {R"({"User":null})", std::nullopt, ""},
    {R"("User")", std::nullopt, ""},
    {R"({"user":"hi"})", std::nullopt, ""},
    {R"({"Unknown":{}})", std::nullopt, ""},
    {R"({"User":"a","Done":"b"})", std::nullopt, ""},
    {R"({"Message":"hello"})", std::nullopt, ""},
    {R"({"AvailableCommands":{"name":"init"}})", std::nullopt, ""},
    {R"({"AvailableCommands":["init"]})", std::nullopt, ""},
    {R"({"Error":{"message":"x"}})", std::nullopt, ""},
    {R"({"ApprovalResponse":{"tool_call_id":"t1"}})", std::nullopt, ""},
    {R"({"ApprovalResponse":{"status":{"status":"approved"}}})", std::nullopt, ""},
    {R"({"ApprovalResponse":{"tool_call_id":"t1","tool_call_id":"t2","status":{"status":"approved"}}})", std::nullopt,
     ""},
    {R"({"ApprovalResponse":{"tool_call_id":"t1","status":{"status":"approved"},"status":{"status":"denied"}}})",
     std::nullopt, ""},
    {R"({"User":"Fix the bug"})", Kind::User, R"({"User":"Fix the bug"})"},
    {"  {\"SessionStart\":\"sess-1\"}\r\n", Kind::SessionStart, R"({"SessionStart":"sess-1"})"},
    {R"({"Message":{"type":"text","text":"Hi","_meta":{"z":1,"a":2}}})", Kind::Message,
     R"({"Message":{"type":"text","text":"Hi","_meta":{"z":1,"a":2}}})"},
    {R"({"Thought":{"type":"image","mimeType":"image/png","data":"AAAA"}})", Kind::Thought,
     R"({"Thought":{"type":"image","mimeType":"image/png","data":"AAAA"}})"},
    {R"({"ToolCall":{"toolCallId":"t1","title":"ls","kind":"execute","rawInput":{"command":"ls"}}})", Kind::ToolCall,
     R"({"ToolCall":{"toolCallId":"t1","title":"ls","kind":"execute","rawInput":{"command":"ls"}}})"},
    {R"({"ToolUpdate":{"toolCallId":"t1","status":"completed"}})", Kind::ToolUpdate,
     R"({"ToolUpdate":{"toolCallId":"t1","status":"completed"}})"},
    {R"({"Plan":{"entries":[]}})", Kind::Plan, R"({"Plan":{"entries":[]}})"},
    {R"({"AvailableCommands":[{"name":"init","description":"Set up"}]})", Kind::AvailableCommands,
     R"({"AvailableCommands":[{"name":"init","description":"Set up"}]})"},
    {R"({"CurrentMode":"architect"})", Kind::CurrentMode, R"({"CurrentMode":"architect"})"},
    {R"({"RequestPermission":{"sessionId":"s","toolCall":{"toolCallId":"t1"},"options":[]}})",
     Kind::RequestPermission, R"({"RequestPermission":{"sessionId":"s","toolCall":{"toolCallId":"t1"},"options":[]}})"},
    {R"({"ApprovalResponse":{"tool_call_id":"t1","status":{"status":"denied"}}})", Kind::ApprovalResponse,
     R"({"ApprovalResponse":{"tool_call_id":"t1","status":{"status":"denied","reason":null}}})"},
    {R"({"ApprovalResponse":{"extra":1,"status":{"status":"approved"},"tool_call_id":"t2","more":[1]}})",
     Kind::ApprovalResponse, R"({"ApprovalResponse":{"tool_call_id":"t2","status":{"status":"approved"}}})"},
    {R"({"Error":"Prompt failed"})", Kind::Error, R"({"Error":"Prompt failed"})"},
    {R"({"SetupRequired":"Authentication required\nRun `copilot login`"})", Kind::SetupRequired,
     R"({"SetupRequired":"Authentication required\nRun `copilot login`"})"},
    {R"({"SetupRequired":{"message":"x"}})", std::nullopt, ""},
    {R"({"Done":"\"end_turn\""})", Kind::Done, R"({"Done":"\"end_turn\""})"},
    {R"({"Other":{"sessionId":"s","update":{"sessionUpdate":"current_mode_update","currentModeId":"code"}}})",
     Kind::Other, R"({"Other":{"sessionId":"s","update":{"sessionUpdate":"current_mode_update","currentModeId":"code"}}})"},
};

// A failed expectation prints the line it concerns, since all cases share this one test.
TEST(AcpEventLine, DecodesAndWritesBackEachLineOnItsOwn) {
  for (const auto& c : kLineCases) {
    const auto event = parse_acp_event_line(c.line);
    if (!c.kind) {
      EXPECT_FALSE(event) << c.line;
      // A line that must fail has no event to inspect, so the checks below are passed over.
      continue;
    }
    // Ends the test here when a line that should read does not, because the checks below
    // dereference the event.
    ASSERT_TRUE(event) << c.line << ": " << event.error().to_string();
    EXPECT_EQ(event->kind(), *c.kind) << c.line;
    // Adding the line feed to the expected text also checks that the writer ends each event with
    // exactly one.
    EXPECT_EQ(acp_event_line(*event), std::string(c.written) + "\n") << c.line;
  }
}

// Looks at what the table cannot show: the values held after reading, and equality after a round
// trip.
TEST(AcpEventLine, PayloadsReadBackAsWritten) {
  const auto done = parse_acp_event_line(R"({"Done":"\"end_turn\""})");
  ASSERT_TRUE(done);
  // The payload is itself JSON text, so only the outer layer of quoting is removed: the value is
  // ten characters long, its two quotation marks included.
  EXPECT_EQ(done->payload<Kind::Done>(), "\"end_turn\"");

  const auto denied = parse_acp_event_line(R"({"ApprovalResponse":{"tool_call_id":"t1","status":{"status":"denied"}}})");
  ASSERT_TRUE(denied);
  // A denial without a "reason" key must equal one built with no reason at all, rather than one
  // with an empty text.
  EXPECT_EQ(denied->payload<Kind::ApprovalResponse>(),
            (ApprovalResponse{"t1", utils::ApprovalStatus::denied(std::nullopt)}));

  // The spaces around this reason must survive both directions: the parser trims the line, not the
  // strings inside it.
  const auto event = AcpEvent::make<Kind::ApprovalResponse>(
      ApprovalResponse{"t9", utils::ApprovalStatus::denied("  not now ")});
  const auto again = parse_acp_event_line(acp_event_line(event));
  ASSERT_TRUE(again);
  // Compares kind and payload together, as the variant's equality covers both.
  EXPECT_EQ(*again, event);
  // Spells out the written text as well, since a round trip alone would not notice a change made
  // alike in the writer and the reader.
  EXPECT_EQ(acp_event_line(event),
            "{\"ApprovalResponse\":{\"tool_call_id\":\"t9\",\"status\":{\"status\":\"denied\",\"reason\":\"  not now "
            "\"}}}\n");
}

}  // namespace
}  // namespace zq::executors::agents::acp
