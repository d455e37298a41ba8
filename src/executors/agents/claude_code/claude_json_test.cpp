/*
 * Checks how single lines of text become ClaudeJson values and what those values write back. Two
 * tables run through expect_lines, which compares the variant chosen and then the exact text
 * written, so a dropped key, a filled-in null or a changed key order shows up. The other tests
 * cover input that must fail, approval lines that must survive a round trip, and strings that are
 * not valid UTF-8.
 */
#include "executors/agents/claude_code/claude_json.h"

#include "executors/agents/claude_code/round_trip_test.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::claude_code {
namespace {

using utils::json::from_json;

// The variant's positions, compared with index() as plain numbers. The order has to follow
// ClaudeJson's alternatives: one inserted in the middle there needs an entry at the same place
// here, or the later cases compare against the wrong number.
enum Variant {
  system_,
  assistant,
  user,
  tool_use,
  tool_result,
  stream_event,
  result,
  approval_response,
  control_request,
  control_response,
  control_cancel_request,
  rate_limit_event,
  tool_progress,
  unknown,
};

struct LineCase {
  const char* line;
  Variant variant;
  const char* written;
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. A line that cannot be
// read therefore ends the rest of its table, while a wrong variant or text is reported and the
// loop goes on.
void expect_lines(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    auto read = from_json<ClaudeJson>(c.line);
    ASSERT_TRUE(read) << c.line << ": " << read.error().to_string();
    EXPECT_EQ(read->index(), static_cast<std::size_t>(c.variant)) << c.line;
    EXPECT_EQ(written(*read), c.written) << c.line;
  }
}

// Members listed in json_skip_absent_keys leave no trace when missing: the api_retry line gives
// attempt, retry_delay_ms and error, and its written text has no max_retries, while the missing
// cwd is written as null.
TEST(ClaudeJson, SystemAssistantAndUserLines) {
  // Absent and null differ for System's lists and User's flags: left out, they are written as []
  // or false; given as null, they push the whole line to Unknown. One bad nested part does the
  // same, as with a plugin that has no path. Keys the variant does not have, such as mcp_servers
  // or a plugin's version, are gone from the written text, whereas Unknown keeps its keys and
  // writes them sorted.
  expect_lines({
      {R"({"type":"system","subtype":"init","session_id":"s1","slash_commands":["compact","review"],)"
       R"("plugins":[{"name":"p","path":"/x","version":"1"}],"mcp_servers":[]})",
       system_,
       R"({"type":"system","subtype":"init","session_id":"s1","cwd":null,"tools":null,"model":null,)"
       R"("apiKeySource":null,"status":null,"slash_commands":["compact","review"],"plugins":[{"name":"p","path":"/x"}],)"
       R"("agents":[]})"},
      {R"({"type":"system","tools":["Bash",{"name":"mcp"}],"agents":["a"]})", system_,
       R"({"type":"system","subtype":null,"session_id":null,"cwd":null,"tools":["Bash",{"name":"mcp"}],"model":null,)"
       R"("apiKeySource":null,"status":null,"slash_commands":[],"plugins":[],"agents":["a"]})"},
      {R"({"type":"system","slash_commands":null})", unknown, R"({"slash_commands":null,"type":"system"})"},
      {R"({"type":"system","agents":null})", unknown, R"({"agents":null,"type":"system"})"},
      {R"({"type":"system","plugins":[{"name":"p"}]})", unknown, R"({"plugins":[{"name":"p"}],"type":"system"})"},
      {R"({"type":"assistant","message":{"role":"assistant","content":"hi"},"parent_tool_use_id":"t","uuid":"u1"})",
       assistant,
       R"({"type":"assistant","message":{"id":null,"type":null,"role":"assistant","model":null,"content":"hi",)"
       R"("stop_reason":null},"session_id":null,"uuid":"u1"})"},
      {R"({"type":"assistant","message":{"role":"assistant","content":"x"},"error":"authentication_failed",)"
       R"("is_api_error_message":true})",
       assistant,
       R"({"type":"assistant","message":{"id":null,"type":null,"role":"assistant","model":null,"content":"x",)"
       R"("stop_reason":null},"session_id":null,"uuid":null,"error":"authentication_failed",)"
       R"("is_api_error_message":true})"},
      {R"({"type":"system","subtype":"api_retry","attempt":1,"retry_delay_ms":587,"error":"overloaded"})", system_,
       R"({"type":"system","subtype":"api_retry","session_id":null,"cwd":null,"tools":null,"model":null,)"
       R"("apiKeySource":null,"status":null,"slash_commands":[],"plugins":[],"agents":[],"attempt":1,)"
       R"("retry_delay_ms":587,"error":"overloaded"})"},
      {R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"image"}]}})", unknown,
       R"({"message":{"role":"assistant","content":[{"type":"image"}]},"type":"assistant"})"},
      {R"({"type":"user","message":{"role":"user","content":"x"},"parent_tool_use_id":null})", user,
       R"({"type":"user","message":{"id":null,"type":null,"role":"user","model":null,"content":"x",)"
       R"("stop_reason":null},"session_id":null,"uuid":null,"isSynthetic":false,"isReplay":false})"},
      {R"({"type":"user","message":{"role":"user","content":"x"},"isReplay":true})", user,
       R"({"type":"user","message":{"id":null,"type":null,"role":"user","model":null,"content":"x",)"
       R"("stop_reason":null},"session_id":null,"uuid":null,"isSynthetic":false,"isReplay":true})"},
      {R"({"type":"user","message":{"role":"user","content":"x"},"isReplay":null})", unknown,
       R"({"isReplay":null,"message":{"role":"user","content":"x"},"type":"user"})"},
  });
}

// Covers where a typed reading stops. num_turns is 32 bits wide, so 4294967296, one above its
// largest value, makes the line Unknown, as do a negative or fractional duration_ms and a token
// count given as a string. A key together with its alias, session_id with sessionId, also ends
// there.
TEST(ClaudeJson, ToolStreamResultAndOtherLines) {
  // The first row gives the name "bash" and gets back "Bash" with the missing description as null,
  // while the MCP tool keeps its input as it came. tool_result needs its result key, yet accepts
  // null for it. The last rows reach Unknown by other routes: a "type" that differs only in case,
  // one given twice, none at all, and one no variant has.
  expect_lines({
      {R"({"type":"tool_use","input":{"command":"ls"},"tool_name":"Bash","name":"bash","session_id":"s"})", tool_use,
       R"({"type":"tool_use","tool_name":"Bash","name":"Bash","input":{"command":"ls","description":null},)"
       R"("session_id":"s"})"},
      {R"({"type":"tool_use","tool_name":"x","name":"mcp__a__b","input":{}})", tool_use,
       R"({"type":"tool_use","tool_name":"x","input":{},"name":"mcp__a__b","session_id":null})"},
      {R"({"type":"tool_use","name":"Read","input":{"file_path":"a"}})", unknown,
       R"({"input":{"file_path":"a"},"name":"Read","type":"tool_use"})"},
      {R"({"type":"tool_result","result":null})", tool_result,
       R"({"type":"tool_result","result":null,"is_error":null,"session_id":null})"},
      {R"({"type":"tool_result","is_error":false})", unknown, R"({"is_error":false,"type":"tool_result"})"},
      {R"({"type":"stream_event","event":{"type":"message_stop"},"parent_tool_use_id":"p"})", stream_event,
       R"({"type":"stream_event","event":{"type":"message_stop"},"session_id":null,"parent_tool_use_id":"p",)"
       R"("uuid":null})"},
      {R"({"type":"result","sessionId":"s","durationMs":12,"numTurns":3,"isError":false,)"
       R"("modelUsage":{"opus":{"contextWindow":200000,"costUSD":1.5}},"total_cost_usd":0.1})",
       result,
       R"({"type":"result","subtype":null,"is_error":false,"duration_ms":12,"result":null,"error":null,)"
       R"("num_turns":3,"session_id":"s","model_usage":{"opus":{"contextWindow":200000}},"usage":null})"},
      {R"({"type":"result","subtype":"success","result":null,"usage":{"input_tokens":1}})", result,
       R"({"type":"result","subtype":"success","is_error":null,"duration_ms":null,"result":null,"error":null,)"
       R"("num_turns":null,"session_id":null,"model_usage":null,"usage":{"input_tokens":1,"output_tokens":null,)"
       R"("cache_creation_input_tokens":null,"cache_read_input_tokens":null,"service_tier":null}})"},
      {R"({"type":"result","result":{"a":[1]}})", result,
       R"({"type":"result","subtype":null,"is_error":null,"duration_ms":null,"result":{"a":[1]},"error":null,)"
       R"("num_turns":null,"session_id":null,"model_usage":null,"usage":null})"},
      {R"({"type":"result","session_id":"a","sessionId":"b"})", unknown,
       R"({"sessionId":"b","session_id":"a","type":"result"})"},
      {R"({"type":"result","duration_ms":-1})", unknown, R"({"duration_ms":-1,"type":"result"})"},
      {R"({"type":"result","duration_ms":12.5})", unknown, R"({"duration_ms":12.5,"type":"result"})"},
      {R"({"type":"result","num_turns":4294967296})", unknown, R"({"num_turns":4294967296,"type":"result"})"},
      {R"({"type":"result","usage":{"input_tokens":"1"}})", unknown,
       R"({"type":"result","usage":{"input_tokens":"1"}})"},
      {R"({"type":"rate_limit_event","rate_limit_info":{"status":"allowed"},"uuid":"u"})", rate_limit_event,
       R"({"type":"rate_limit_event","session_id":null,"rate_limit_info":{"status":"allowed"}})"},
      {R"({"type":"tool_progress","tool_use_id":"t-heartbeat-0","tool_name":"Bash","parent_tool_use_id":"t",)"
       R"("elapsed_time_seconds":30,"heartbeat":true})",
       tool_progress,
       R"({"type":"tool_progress","tool_use_id":"t-heartbeat-0","parent_tool_use_id":"t","tool_name":"Bash",)"
       R"("elapsed_time_seconds":30,"session_id":null})"},
      {R"({"type":"result","is_error":true,"result":"x","api_error":"no_credential"})", result,
       R"({"type":"result","subtype":null,"is_error":true,"duration_ms":null,"result":"x","error":null,)"
       R"("num_turns":null,"session_id":null,"model_usage":null,"usage":null,"api_error":"no_credential"})"},
      {R"({"type":"control_cancel_request","request_id":"q"})", control_cancel_request,
       R"({"type":"control_cancel_request","request_id":"q"})"},
      {R"({"type":"control_response","response":{"request_id":"q","subtype":"error"}})", control_response,
       R"({"type":"control_response","response":{"subtype":"error","request_id":"q"}})"},
      {R"({"type":"control_request","request_id":"q","request":{"subtype":"hook_callback","callback_id":"c",)"
       R"("input":{"x":1}}})",
       control_request,
       R"({"type":"control_request","request_id":"q","request":{"subtype":"hook_callback","callback_id":"c",)"
       R"("input":{"x":1}}})"},
      {R"({"type":"System","z":1,"a":[true]})", unknown, R"({"a":[true],"type":"System","z":1})"},
      {R"({"kind":"x","kind":"y"})", unknown, R"({"kind":"y"})"},
      {R"({"type":"system","type":"system"})", unknown, R"({"type":"system"})"},
      {"{}", unknown, "{}"},
      {"  {\"type\":\"message\"}  ", unknown, R"({"type":"message"})"},
  });
}

TEST(ClaudeJson, OnlyTextThatIsNoObjectFails) {
  // Two kinds of failure share this list: text that parses but is no object, such as 5 or null,
  // and text that does not parse, such as the cut-off object or the empty line.
  for (const char* line : {"[]", R"("text")", "5", "true", "null", R"({"type":"system"} x)", R"({"type":)", ""}) {
    auto read = from_json<ClaudeJson>(line);
    EXPECT_FALSE(read) << line;
  }
  // The exact text matters here: the message stands alone, with no path or position added to it.
  auto array = from_json<ClaudeJson>("[1]");
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().to_string(), "data did not match any variant of untagged enum ClaudeJson");
}

TEST(ClaudeJson, ApprovalLineReadBackUnchanged) {
  // Four decisions: denied with a reason, denied without one, approved and timed out.
  for (const auto& status : {utils::ApprovalStatus::denied("not in this repo"), utils::ApprovalStatus::denied({}),
                             utils::ApprovalStatus{utils::ApprovalStatus::Kind::approved, {}},
                             utils::ApprovalStatus{utils::ApprovalStatus::Kind::timed_out, {}}}) {
    const ClaudeJson line = ClaudeJson::ApprovalResponse{"call-1", "Bash", status};
    const std::string text = written(line);
    auto read = from_json<ClaudeJson>(text);
    ASSERT_TRUE(read) << text;
    // Equal values alone would not show a change of form, so the second writing is also compared
    // with the first.
    EXPECT_EQ(*read, line) << text;
    EXPECT_EQ(written(*read), text);
  }
  // Fixes the form itself, which the loop cannot: a change made to reading and writing alike would
  // still pass there. Here status and reason sit together inside approval_status.
  EXPECT_EQ(written(ClaudeJson(ClaudeJson::ApprovalResponse{"c", "Edit", utils::ApprovalStatus::denied("no")})),
            R"({"type":"approval_response","call_id":"c","tool_name":"Edit",)"
            R"("approval_status":{"status":"denied","reason":"no"}})");
}

TEST(ClaudeJson, InvalidUtf8IsWrittenAsReplacementCharacters) {
  ClaudeJson::Unknown unknown;
  // Built in memory, with a bad byte in the key as well as in the value, since both are written as
  // JSON strings.
  unknown.data.emplace("k\xff", utils::json::Value(nlohmann::ordered_json("v\xfe")));
  ClaudeJson::System system;
  system.cwd = "/tmp/\xc3";
  const ClaudeJson line = system;
  // The bytes EF BF BD are U+FFFD; each bad byte becomes one such character and the good text
  // around it stays.
  EXPECT_EQ(written(ClaudeJson(unknown)), "{\"k\xef\xbf\xbd\":\"v\xef\xbf\xbd\"}");
  // Only the beginning is compared, so members written after cwd do not affect this check.
  EXPECT_TRUE(written(line).starts_with("{\"type\":\"system\",\"subtype\":null,\"session_id\":null,"
                                        "\"cwd\":\"/tmp/\xef\xbf\xbd\""));
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
