/*
 * Pins the exact JSON text of the control lines exchanged with Claude Code, for writing and for
 * reading. The writing tests build a message, turn it into text with `written` and compare the
 * full string, so key order and left-out fields count as much as values do. The reading tests pass
 * raw text through the parser and check which alternative of the message variant comes out, or
 * that parsing fails. Request ids are made afresh for each request, so with_id_placeholder checks
 * their form and swaps them for a fixed word before the comparison. The tests share no state and
 * start no process.
 */
#include "executors/agents/claude_code/control.h"

#include "executors/agents/claude_code/round_trip_test.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::claude_code {
namespace {

using utils::json::from_json;
using utils::json::to_ordered_json;
using utils::json::Value;

// A request's line with its request id, checked to be a fresh v4 UUID, as
// "ID".
std::string with_id_placeholder(const SDKControlRequest& request) {
  EXPECT_EQ(request.request_id.size(), 36u);
  // In the 8-4-4-4-12 form the third group starts at 8 + 1 + 4 + 1 = 14, and its first digit is
  // the UUID version.
  EXPECT_EQ(request.request_id[14], '4');
  std::string line = written(request);
  const auto at = line.find(request.request_id);
  // This check does not stop the function: with no match, `replace` throws std::out_of_range
  // because npos lies past the end, so the test fails either way.
  EXPECT_NE(at, std::string::npos);
  return line.replace(at, request.request_id.size(), "ID");
}

TEST(ControlProtocol, GoldenLinesOfTheSystem) {
  // Without hooks the key is left out altogether instead of being written as null.
  EXPECT_EQ(with_id_placeholder(SDKControlRequest::make(SDKControlRequestType::Initialize{})),
            R"({"type":"control_request","request_id":"ID","request":{"subtype":"initialize"}})");
  // Parsed as ordered_json so that `matcher` stays ahead of `hookCallbackIds`; plain
  // nlohmann::json sorts its keys and would swap the two in the expected line.
  const auto hooks = nlohmann::ordered_json::parse(
      R"({"PreToolUse":[{"matcher":"^(?!ExitPlanMode$).*","hookCallbackIds":["tool_approval"]}]})");
  EXPECT_EQ(with_id_placeholder(SDKControlRequest::make(SDKControlRequestType::Initialize{Value(hooks)})),
            R"({"type":"control_request","request_id":"ID","request":{"subtype":"initialize","hooks":)"
            R"({"PreToolUse":[{"matcher":"^(?!ExitPlanMode$).*","hookCallbackIds":["tool_approval"]}]}}})");
  EXPECT_EQ(with_id_placeholder(SDKControlRequest::make(
                SDKControlRequestType::SetPermissionMode{PermissionMode::bypassPermissions})),
            R"({"type":"control_request","request_id":"ID","request":{"subtype":"set_permission_mode",)"
            R"("mode":"bypassPermissions"}})");
  EXPECT_EQ(with_id_placeholder(SDKControlRequest::make(SDKControlRequestType::Interrupt{})),
            R"({"type":"control_request","request_id":"ID","request":{"subtype":"interrupt"}})");
  // Two requests with equal content still get different ids, because each call to `make` draws its
  // own.
  EXPECT_NE(SDKControlRequest::make(SDKControlRequestType::Interrupt{}).request_id,
            SDKControlRequest::make(SDKControlRequestType::Interrupt{}).request_id);

  // The input holds a real quote and a real newline, while the raw string expects the
  // two-character escapes. The newline must be escaped for the message to stay on one line; the
  // dash and the ï stay plain UTF-8.
  EXPECT_EQ(written(Message::new_user("Fix \"it\"\n — naïve")),
            R"({"type":"user","message":{"role":"user","content":"Fix \"it\"\n — naïve"}})");
  // The byte 0xff can't occur in UTF-8. It has to come out as U+FFFD, the bytes ef bf bd, where
  // the library's default dump would throw.
  EXPECT_EQ(written(Message::new_user("cut \xff")),
            "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"cut \xef\xbf\xbd\"}}");

  // The doubled braces matter: the library reads a list of pairs that start with a string as an
  // object, so this is {"command":"ls"} and not an array.
  const PermissionResult allow = PermissionResult::Allow{Value(nlohmann::ordered_json{{"command", "ls"}}), {}};
  EXPECT_EQ(written(ControlResponseMessage::make(
                ControlResponseType::Success{"r1", Value(to_ordered_json(allow))})),
            R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":)"
            R"({"behavior":"allow","updatedInput":{"command":"ls"}}}})");
  // An unset response drops its key, and the unset error text further down does the same.
  EXPECT_EQ(written(ControlResponseMessage::make(ControlResponseType::Success{"r2", {}})),
            R"({"type":"control_response","response":{"subtype":"success","request_id":"r2"}})");
  EXPECT_EQ(written(ControlResponseMessage::make(ControlResponseType::Error{"r3", "boom"})),
            R"({"type":"control_response","response":{"subtype":"error","request_id":"r3","error":"boom"}})");
  EXPECT_EQ(written(ControlResponseMessage::make(ControlResponseType::Error{"r4", {}})),
            R"({"type":"control_response","response":{"subtype":"error","request_id":"r4"}})");
}

TEST(PermissionResult, EachFormWritten) {
  // Just type, mode and destination are set; rules, behavior and directories stay unset and must
  // be missing from the expected text.
  PermissionUpdate set_mode;
  set_mode.type_ = PermissionUpdateType::setMode;
  set_mode.mode = PermissionMode::bypassPermissions;
  set_mode.destination = PermissionUpdateDestination::session;
  // The cases pin three rules. `updatedInput` is written even when it is null, and an object in it
  // keeps its key order, here b before a. `interrupt` has three states: unset leaves the key out,
  // while false is written as false.
  const struct {
    PermissionResult result;
    const char* json;
  } cases[] = {
      {PermissionResult::Allow{Value(nlohmann::ordered_json::parse(R"({"b":[1],"a":null})")), {}},
       R"({"behavior":"allow","updatedInput":{"b":[1],"a":null}})"},
      {PermissionResult::Allow{Value(nlohmann::ordered_json("text")), {}},
       R"({"behavior":"allow","updatedInput":"text"})"},
      {PermissionResult::Allow{Value(), std::vector{set_mode}},
       R"({"behavior":"allow","updatedInput":null,"updatedPermissions":[{"type":"setMode",)"
       R"("mode":"bypassPermissions","destination":"session"}]})"},
      {PermissionResult::Deny{"not now", {}}, R"({"behavior":"deny","message":"not now"})"},
      {PermissionResult::Deny{"stop", false}, R"({"behavior":"deny","message":"stop","interrupt":false})"},
      {PermissionResult::Deny{"stop", true}, R"({"behavior":"deny","message":"stop","interrupt":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.result), c.json);
}

TEST(PermissionUpdate, ReadInAnyOrderWrittenInOrder) {
  // Each pair is an input and the text written back, with nullptr where reading must fail. An
  // unlisted type or destination becomes "unknown", but an unlisted mode, a missing type, a rule
  // without toolName or a repeated key refuses the whole value. The array form is positional and
  // needs all its places, so ["Read"] fails while ["Read",null] is read.
  expect_round_trips<PermissionUpdate>({
      {R"({"behavior":"allow","destination":"localSettings","rules":[{"ruleContent":"ls:*","toolName":"Bash"}],)"
       R"("type":"addRules"})",
       R"({"type":"addRules","destination":"localSettings","rules":[{"toolName":"Bash","ruleContent":"ls:*"}],)"
       R"("behavior":"allow"})"},
      {R"({"type":"replaceRules","destination":"cloud"})", R"({"type":"unknown","destination":"unknown"})"},
      {R"({"type":"addDirectories","directories":["/a"],"rules":[]})",
       R"({"type":"unknown","rules":[],"directories":["/a"]})"},
      {R"({"type":"setMode","mode":"yolo"})", nullptr},
      {R"({"mode":"plan"})", nullptr},
      {R"({"type":"addRules","rules":[{"ruleContent":"x"}]})", nullptr},
      {R"({"type":"addRules","rules":[{"toolName":"Read","ruleContent":null}]})",
       R"({"type":"addRules","rules":[{"toolName":"Read"}]})"},
      {R"({"type":"addRules","rules":[["Read"]]})", nullptr},
      {R"({"type":"addRules","rules":[["Read",null]]})", R"({"type":"addRules","rules":[{"toolName":"Read"}]})"},
      {R"(["setMode","plan","session",null,null,null])", R"({"type":"setMode","mode":"plan","destination":"session"})"},
      {R"(["setMode","plan"])", nullptr},
      {R"({"type":"setMode","type":"setMode"})", nullptr},
  });
  for (const char* mode : {"default", "acceptEdits", "plan", "bypassPermissions"}) {
    auto m = utils::json::from_text<PermissionMode>(mode);
    // ASSERT leaves the test here, as the next line dereferences `m`.
    ASSERT_TRUE(m) << mode;
    EXPECT_EQ(utils::json::enum_to_text(*m), mode);
  }
  // Mode names are matched with regard to case.
  EXPECT_FALSE(utils::json::from_text<PermissionMode>("Default"));
}

TEST(CLIMessage, ControlLinesAndEverythingElse) {
  // The order must follow the alternatives of the CLIMessage variant, because the loop below
  // compares these numbers with `index()`.
  enum Variant { request, response, cancel, end, other };
  const struct {
    const char* line;
    Variant variant;
  } cases[] = {
      {R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"Bash",)"
       R"("input":{"command":"ls"},"permission_suggestions":[{"type":"setMode","mode":"acceptEdits"}],)"
       R"("blocked_paths":"/etc","tool_use_id":"tu1"}})",
       request},
      {R"({"request":{"input":{},"callback_id":"tool_approval","subtype":"hook_callback"},"request_id":"q2",)"
       R"("type":"control_request"})",
       request},
      {R"({"type":"control_request","request_id":"q3","request":{"subtype":"can_use_tool","tool_name":"Bash"}})",
       other},
      {R"({"type":"control_request","request_id":"q4","request":{"subtype":"mcp_message","server":"s"}})", other},
      {R"({"type":"control_request","request":{"subtype":"hook_callback","callback_id":"c","input":{}}})", other},
      {R"({"type":"control_request","request_id":"q5","request":{"subtype":"can_use_tool","tool_name":"Bash",)"
       R"("input":{},"blocked_paths":["/etc"]}})",
       other},
      {R"({"type":"control_request","request_id":"q6","request":{"subtype":"can_use_tool","tool_name":"Bash",)"
       R"("input":{},"permission_suggestions":[{"type":"setMode","mode":"yolo"}]}})",
       other},
      {R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":null}})", response},
      {R"({"type":"control_response","response":{"subtype":"error","request_id":"r1","error":"x"}})", response},
      {R"({"type":"control_cancel_request","request_id":"q1"})", cancel},
      {R"({"type":"result","subtype":"success","anything":[1,{"x":null}]})", end},
      {R"({"type":"result"})", end},
      {R"({"type":"assistant","message":{}})", other},
      {R"({"no_type":true})", other},
      {"5", other},
      {"[]", other},
  };
  // Complete JSON is accepted whatever its shape, even 5 or [], and lands in `other`. One bad
  // field, such as an array in `blocked_paths` or the mode "yolo" in a suggestion, moves the whole
  // request there too.
  for (const auto& c : cases) {
    auto r = from_json<CLIMessage>(c.line);
    ASSERT_TRUE(r) << c.line;
    EXPECT_EQ(r->index(), static_cast<std::size_t>(c.variant)) << c.line;
  }
  // Text cut off in the middle is the one input here that gives an error instead of `other`.
  EXPECT_FALSE(from_json<CLIMessage>(R"({"type":"control_request","request_id":)"));

  auto success = from_json<CLIMessage>(
      R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":null}})");
  ASSERT_TRUE(success);
  // `answer` refers into `success`, which must therefore stay alive and unchanged until the check
  // is done.
  const auto& answer = std::get<ControlResponseType::Success>(std::get<CLIMessage::ControlResponse>(*success).response);
  // A null response reads the same as a missing one.
  EXPECT_EQ(answer.response, std::nullopt);

  auto result = from_json<CLIMessage>(R"({"subtype":"success","type":"result","usage":{"a":1}})");
  ASSERT_TRUE(result);
  // `rest` keeps the other keys in the order of the line; just `type`, which chose the
  // alternative, is taken out.
  EXPECT_EQ(std::get<CLIMessage::Result>(*result).rest.get().dump(), R"({"subtype":"success","usage":{"a":1}})");

  auto can_use = from_json<CLIMessage>(R"({"type":"control_request","request_id":"q1","request":{)"
                                       R"("subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}})");
  ASSERT_TRUE(can_use);
  const auto& line = std::get<CLIMessage::ControlRequest>(*can_use);
  // Optional fields that were missing on the line must not come back as nulls when the request is
  // written again.
  EXPECT_EQ(written(line.request),
            R"({"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}})");
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
