/*
 * Pins the exact text of the log's own records, which lines read as records, and which app-server
 * lines yield an event. The refused lines matter as much as the accepted ones, since each is a
 * near miss that would otherwise be taken for a record or an event.
 */
#include "executors/agents/codex/log_lines.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::codex {
namespace {

TEST(CodexLogLines, RecordsWriteCompactlyAndReadBack) {
  EXPECT_EQ(Error::auth_required("Codex authentication required").raw(),
            R"({"AuthRequired":{"error":"Codex authentication required"}})");
  // A denial without a reason still writes "reason":null, and must compare equal after the round
  // trip.
  const Approval denied{"c1", "codex.exec_command", utils::ApprovalStatus::denied(std::nullopt)};
  EXPECT_EQ(denied.raw(),
            R"({"ApprovalResponse":{"call_id":"c1","tool_name":"codex.exec_command","approval_status":{"status":"denied","reason":null}}})");
  EXPECT_EQ(Approval::read(denied.raw()), denied);
  EXPECT_EQ(Error::read(Error::launch_error("I/O error: x").raw()), Error::launch_error("I/O error: x"));
}

TEST(CodexLogLines, TellsRecordsFromOtherLines) {
  // An unknown member inside the body is ignored, while one beside the kind's name makes the line
  // something else.
  EXPECT_EQ(Error::read(R"({"LaunchError":{"error":"e","more":1}})"), Error::launch_error("e"));
  // In turn: no error text, a bare string, a repeated member, two kinds at once, wrong case, text
  // after the object, and no JSON at all.
  for (const char* line : {R"({"LaunchError":{}})", R"("LaunchError")", R"({"LaunchError":{"error":"a","error":"b"}})",
                           R"({"LaunchError":{"error":"e"},"AuthRequired":{"error":"e"}})", R"({"launcherror":{"error":"e"}})",
                           R"({"LaunchError":{"error":"e"}} x)", "plain text"})
    EXPECT_FALSE(Error::read(line)) << line;
  for (const char* line : {R"({"ApprovalResponse":{"call_id":"c","approval_status":{"status":"approved"}}})",
                           R"({"method":"codex/event/x","params":{}})"})
    EXPECT_FALSE(Approval::read(line)) << line;
}

TEST(CodexLogLines, EventLines) {
  for (const char* line : {R"({"method":"codex/event","params":{"msg":{"type":"warning","message":"m"}}})",
                           R"({"method":"codex/event/warning","params":{"id":"1","msg":{"type":"warning","message":"m"}}})",
                           R"({"method":"codex/event/warning","params":[{"type":"warning","message":"m"}]})"}) {
    const auto node = utils::json::parse(line);
    ASSERT_TRUE(node) << line;
    const auto* event = read_event_line(*node);
    ASSERT_TRUE(event) << line;
    EXPECT_EQ(event->find("type")->string, "warning");
  }
  // The first method is one character short of the prefix; the last two are arrays of zero and two
  // elements, where only one element is accepted. "plain" does not parse, so a default node is
  // passed and must give null too.
  for (const char* line : {R"({"method":"codex/even","params":{"msg":{}}})", R"({"method":"Codex/event/x","params":{"msg":{}}})",
                           R"({"method":"codex/event/x"})", R"({"method":"codex/event/x","params":{}})",
                           R"({"method":"sessionConfigured","params":{"msg":{}}})", "plain",
                           R"({"method":"codex/event/x","params":[]})", R"({"method":"codex/event/x","params":[{},{}]})"})
    EXPECT_FALSE(read_event_line(utils::json::parse(line).value_or(utils::json::Node{}))) << line;
}

// Names match exactly and with case, so "Codex.Exec_Command" is shown as it stands.
TEST(CodexLogLines, DisplayToolNames) {
  for (const auto& [name, label] : {std::pair{"codex.exec_command", "Exec Command"}, std::pair{"codex.apply_patch", "Edit"},
                                    std::pair{"plan", "plan"}, std::pair{"Codex.Exec_Command", "Codex.Exec_Command"}})
    EXPECT_EQ((Approval{"c", name, {}}.display_tool_name()), label);
}

}  // namespace
}  // namespace zq::executors::agents::codex
