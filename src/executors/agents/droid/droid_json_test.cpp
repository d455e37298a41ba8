/*
 * Feeds tables of JSON text to the readers for Droid's output lines, error logs, tool calls and
 * tool result payloads, and checks one rendered string for each case. The show helpers turn a
 * successful read into text and a refusal into its message, so accepted and rejected inputs share
 * a table. An event line is parsed to a node and then read, while tool calls and payloads are read
 * straight from their text. Apart from cases marked with a bare error prefix, the whole string is
 * compared, which pins field order, the nulls written for absent options and the wording of
 * failures.
 */
#include "executors/agents/droid/droid_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::executors::agents::droid {
namespace {

using utils::json::to_json;

// Tests for the value alternative first and takes anything else to be the error, so a third
// alternative would make std::get throw. A JSON null still counts as a value and prints as "value
// null", while {"type":"denied","message":"no"} under the error key prints as "error denied: no".
std::string show_payload(const ToolResultPayload& payload) {
  if (const auto* value = std::get_if<tool_result_payload::Value>(&payload)) return "value " + value->value.get().dump();
  const auto& error = std::get<tool_result_payload::Error>(payload).error;
  return "error " + error.type_ + ": " + error.message;
}

// The variant's name and what it read, or the failure's text.
std::string show_event(std::string_view line) {
  // Text that doesn't parse ends here with the parser's message. A line that parses but doesn't
  // fit an event fails in the next step under the same prefix, so the rendered string alone
  // doesn't tell which step refused it.
  auto node = utils::json::parse(line);
  if (!node) return "error: " + node.error();
  auto read = DroidJson::read(*node);
  if (!read) return "error: " + read.error().to_string();
  // Indexed by the variant's position, so the names must stand in the order of the alternatives,
  // with one for each. Reordering the alternatives would still compile but would label the events
  // wrongly.
  static const char* const names[] = {"System", "Message", "ToolCall", "ToolResult", "Error", "Completion"};
  std::string out = names[read->index()];
  // The visitor is a generic lambda because the alternatives share no common base here; E strips
  // the const reference so that the type can be compared.
  std::visit(
      [&](const auto& event) {
        using E = std::decay_t<decltype(event)>;
        // A tool result is written out by hand, with "-" for an absent id, and its payload goes
        // through show_payload. The test is `if constexpr` so that to_json isn't instantiated for
        // ToolResult, while the other events go through it. Without an id, the start reads
        // "ToolResult - m t ok".
        if constexpr (std::is_same_v<E, droid_json::ToolResult>)
          out += " " + event.id.value_or("-") + " " + event.messageId + " " + event.toolId + " " +
                 (event.isError ? "failed" : "ok") + " " + show_payload(event.payload);
        else
          out += " " + to_json(event);
      },
      static_cast<const DroidJson::variant&>(*read));
  // The suffix shows what session_id() answers, apart from the fields themselves. The system cases
  // carry a session_id field yet expect no suffix, and the error event drops the one in its input,
  // so both must answer with nothing here.
  if (auto id = read->session_id()) out += " session " + std::string(*id);
  return out;
}

// Renders a tool call in the same way as show_event renders a line, but reads from text in one
// step, so input that isn't JSON would also surface as the read error.
std::string show_tool(std::string_view input) {
  auto read = utils::json::from_json<DroidToolData>(input);
  if (!read) return "error: " + read.error().to_string();
  // Must match the order of the variant's alternatives, as the index picks the label. The labels
  // name alternatives and not the accepted toolName values: a call named slack_post_message is
  // shown as SlackPostMessage, and a call named SlackPostMessage is shown as Unknown.
  static const char* const names[] = {"Read",       "LS",        "Glob",      "Grep",         "Execute",
                                      "Edit",       "MultiEdit", "Create",    "ApplyPatch",   "TodoWrite",
                                      "WebSearch",  "FetchUrl",  "ExitSpecMode", "SlackPostMessage", "Unknown"};
  return std::string(names[read->index()]) + " " +
         std::visit(
             [](const auto& tool) {
               // An unknown call is written from its kept fields and not as a struct of its own.
               // The outer keys come out with parameters ahead of toolName even though the inputs
               // give toolName first, but the keys inside parameters stay in input order, so
               // expected strings must follow both habits.
               if constexpr (std::is_same_v<std::decay_t<decltype(tool)>, droid_tool::Unknown>)
                 return to_json(tool.fields);
               else
                 return to_json(tool);
             },
             static_cast<const DroidToolData::variant&>(*read));
}

// One row of a table: the text to read and the exact string its rendering has to give. The tables
// fill both with string literals, which outlive the tests.
struct ReadCase {
  const char* input;
  const char* shown;
};

// Keys may come in any order, but the tag must match exactly: `Message` is refused where `message`
// is read. An absent optional field is shown as null, while an absent required one fails the whole
// line, even `parameters`, for which an explicit null is accepted.
TEST(DroidJson, ReadsEachEventOrFailsTheLine) {
  // The numeric cases sit at the edges of the field types: numTurns is a u32, whose largest value
  // is 4294967295, so 4294967296 fails, as do -1 for durationMs and 1.5 for a timestamp. In the
  // tool results, a value wins when an error stands beside it, a null value still counts, and
  // having neither, or an error without its message, matches no payload.
  const ReadCase cases[] = {
      {R"({"type":"system","session_id":"s1"})",
       R"(System {"subtype":null,"session_id":"s1","cwd":null,"tools":null,"model":null})"},
      {R"({"session_id":"s1","model":"m","tools":["Read"],"type":"system","subtype":"init","cwd":"/w"})",
       R"(System {"subtype":"init","session_id":"s1","cwd":"/w","tools":["Read"],"model":"m"})"},
      {R"({"type":"system"})", "error: missing field `session_id`"},
      {R"({"type":"message","role":"assistant","id":"m1","text":"hi","timestamp":5,"session_id":"s"})",
       R"(Message {"role":"assistant","id":"m1","text":"hi","timestamp":5,"session_id":"s"} session s)"},
      {R"({"type":"message","role":"user","id":"m1","text":"hi","session_id":"s"})",
       "error: missing field `timestamp`"},
      {R"({"type":"message","role":"user","id":"m1","text":"hi","timestamp":1.5,"session_id":"s"})",
       "error: timestamp: invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"tool_call","id":"c1","messageId":"m","toolId":"t","toolName":"Read","parameters":null,"timestamp":1,"session_id":"s"})",
       R"(ToolCall {"id":"c1","messageId":"m","toolId":"t","toolName":"Read","parameters":null,"timestamp":1,"session_id":"s"} session s)"},
      {R"({"type":"tool_call","id":"c1","messageId":"m","toolId":"t","toolName":"Read","timestamp":1,"session_id":"s"})",
       "error: missing field `parameters`"},
      {R"({"type":"tool_result","messageId":"m","toolId":"t","isError":false,"timestamp":1,"session_id":"s","value":null})",
       "ToolResult - m t ok value null session s"},
      {R"({"type":"tool_result","id":"r","messageId":"m","toolId":"t","isError":true,"timestamp":1,"session_id":"s","value":{"a":1},"error":{"type":"x","message":"y"}})",
       R"(ToolResult r m t failed value {"a":1} session s)"},
      {R"({"type":"tool_result","messageId":"m","toolId":"t","isError":true,"timestamp":1,"session_id":"s","error":{"type":"denied","message":"no"}})",
       "ToolResult - m t failed error denied: no session s"},
      {R"({"type":"tool_result","messageId":"m","toolId":"t","isError":true,"timestamp":1,"session_id":"s","error":{"type":"denied"}})",
       "error: data did not match any variant of untagged enum ToolResultPayload"},
      {R"({"type":"tool_result","messageId":"m","toolId":"t","isError":true,"timestamp":1,"session_id":"s"})",
       "error: data did not match any variant of untagged enum ToolResultPayload"},
      {R"({"type":"tool_result","messageId":"m","toolId":"t","timestamp":1,"session_id":"s","value":1})",
       "error: missing field `isError`"},
      {R"({"type":"error","source":"cli","message":"boom","timestamp":3,"session_id":"ignored"})",
       R"(Error {"source":"cli","message":"boom","timestamp":3})"},
      {R"({"type":"error","source":"cli","message":"boom"})", "error: missing field `timestamp`"},
      {R"({"type":"completion","finalText":"done","session_id":"s"})",
       R"(Completion {"finalText":"done","numTurns":null,"durationMs":null,"timestamp":null,"session_id":"s"} session s)"},
      {R"({"type":"completion","finalText":"done","numTurns":4294967296,"session_id":"s"})",
       "error: numTurns: invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"completion","finalText":"done","durationMs":-1,"session_id":"s"})",
       "error: durationMs: invalid value: integer `-1`, expected u64"},
      {R"({"type":"status","session_id":"s"})",
       "error: type: unknown variant `status`, expected one of `system`, `message`, `tool_call`, `tool_result`, "
       "`error`, `completion`"},
      {R"({"type":"Message","session_id":"s"})",
       "error: type: unknown variant `Message`, expected one of `system`, `message`, `tool_call`, `tool_result`, "
       "`error`, `completion`"},
      {R"({"type":0,"session_id":"s"})", "error: type: invalid type: integer `0`, expected variant identifier"},
      {R"({"session_id":"s"})", "error: missing field `type`"},
      {R"({"type":"system","type":"system","session_id":"s"})", "error: duplicate field `type`"},
      {R"("system")", "error: invalid type: string \"system\", expected internally tagged enum"},
      {R"({"type":"system","session_id":"s"} x)", "error: "},
      // The positional form: every field in order, the tag first; never a result.
      {R"(["completion","done",null,null,null,"s"])",
       R"(Completion {"finalText":"done","numTurns":null,"durationMs":null,"timestamp":null,"session_id":"s"} session s)"},
      {R"(["tool_result",null,"m","t",false,1,"s",{"value":1}])", "error: a tool result has no array form"},
  };
  for (const auto& c : cases) {
    const auto shown = show_event(c.input);
    // A bare "error: " in the table means that only the prefix is checked, because that failure's
    // wording isn't pinned. The string_view makes this a comparison of characters; two const char
    // pointers would compare addresses.
    if (std::string_view(c.shown) == "error: ")
      EXPECT_TRUE(shown.starts_with("error: ")) << c.input;
    else
      EXPECT_EQ(shown, c.shown) << c.input;
  }
}

// The level is free text here, as error, warn and info all read alike, but it can't be left out.
// Inside the nested error only the message is required. Both the log and its error can also come
// as arrays with a slot for each field, with null for an absent one.
TEST(DroidJson, ReadsAnErrorLogOfAnyLevel) {
  const ReadCase cases[] = {
      {R"({"level":"error","error":{"message":"boom"}})",
       R"({"level":"error","error":{"name":null,"message":"boom","stack":null},"path":null,"tags":null,"msg":null})"},
      {R"({"level":"warn","error":{"name":"E","message":"x","stack":"s"},"path":"/p","tags":[1],"msg":"m"})",
       R"({"level":"warn","error":{"name":"E","message":"x","stack":"s"},"path":"/p","tags":[1],"msg":"m"})"},
      {R"(["info",[null,"x",null],null,null,null])",
       R"({"level":"info","error":{"name":null,"message":"x","stack":null},"path":null,"tags":null,"msg":null})"},
      {R"({"error":{"message":"boom"}})", "error: missing field `level`"},
      {R"({"level":"error","error":{"name":"E"}})", "error: error: missing field `message`"},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so each input in this table must be valid JSON;
    // only failures of the read itself belong here.
    auto read = DroidErrorLog::read(*utils::json::parse(c.input));
    // The prefix is added here, and the reader adds the path of the field. A missing message in
    // the nested object therefore gives "error: error: missing field `message`", where the second
    // "error" is the field's name.
    EXPECT_EQ(read ? to_json(*read) : "error: " + read.error().to_string(), c.shown) << c.input;
  }
}

// A call whose name or parameters don't fit a known tool isn't an error: it becomes Unknown and
// keeps its fields, so nothing the agent sent is lost. That fallback needs an object. The array
// form works for a known tool, but ["Nope",{"path":"a"}] has nothing to fall back to and fails, as
// do a string, a number and null.
TEST(DroidToolData, ReadsAKnownToolOrKeepsTheCallWhole) {
  // `path` stands in for `file_path`, and `old_str` for `old_string`, but giving both spellings
  // makes the call Unknown, whereas an extra key is ignored. The short spellings don't carry over
  // to the entries of MultiEdit: there `old_str` and `new_str` are dropped as extra keys and both
  // strings come out null. For the u32 max_results, 4294967295 still reads and 4294967296 turns
  // the call into Unknown. An empty patterns list is accepted, a missing one isn't.
  const ReadCase cases[] = {
      {R"({"toolName":"Read","parameters":{"path":"a.rs"}})", R"(Read {"file_path":"a.rs"})"},
      {R"({"parameters":{"file_path":"a.rs","extra":1},"toolName":"Read"})", R"(Read {"file_path":"a.rs"})"},
      {R"({"toolName":"Read","parameters":{"path":"a","file_path":"b"}})",
       R"(Unknown {"parameters":{"path":"a","file_path":"b"},"toolName":"Read"})"},
      {R"({"toolName":"read","parameters":{"path":"a"}})", R"(Unknown {"parameters":{"path":"a"},"toolName":"read"})"},
      {R"({"toolName":"LS","parameters":{"directory_path":"/w","ignorePatterns":["x"]}})",
       R"(LS {"directory_path":"/w","ignorePatterns":["x"]})"},
      {R"({"toolName":"Glob","parameters":{"folder":"/w","patterns":[]}})",
       R"(Glob {"folder":"/w","patterns":[],"excludePatterns":null})"},
      {R"({"toolName":"Glob","parameters":{"folder":"/w"}})",
       R"(Unknown {"parameters":{"folder":"/w"},"toolName":"Glob"})"},
      {R"({"toolName":"Glob","parameters":{"patterns":["*"]}})",
       R"(Unknown {"parameters":{"patterns":["*"]},"toolName":"Glob"})"},
      {R"({"toolName":"Grep","parameters":{"pattern":"x","caseSensitive":true}})",
       R"(Grep {"pattern":"x","path":null,"caseSensitive":true})"},
      {R"({"toolName":"Execute","parameters":{"command":"ls","timeout":30,"riskLevel":{"v":"low"}}})",
       R"(Execute {"command":"ls","timeout":30,"riskLevel":{"v":"low"}})"},
      {R"({"toolName":"Execute","parameters":{"command":"ls","riskLevel":null}})",
       R"(Execute {"command":"ls","timeout":null,"riskLevel":null})"},
      {R"({"toolName":"Execute","parameters":{"command":"ls","timeout":-1}})",
       R"(Unknown {"parameters":{"command":"ls","timeout":-1},"toolName":"Execute"})"},
      {R"({"toolName":"Execute","parameters":{"command":"ls","timeout":1.5}})",
       R"(Unknown {"parameters":{"command":"ls","timeout":1.5},"toolName":"Execute"})"},
      {R"({"toolName":"Edit","parameters":{"path":"a","old_str":"x","new_str":"y"}})",
       R"(Edit {"file_path":"a","old_string":"x","new_string":"y"})"},
      {R"({"toolName":"Edit","parameters":{"file_path":"a","old_str":"x"}})",
       R"(Unknown {"parameters":{"file_path":"a","old_str":"x"},"toolName":"Edit"})"},
      {R"({"toolName":"Edit","parameters":{"file_path":"a","old_string":"x","old_str":"x","new_string":"y"}})",
       R"(Unknown {"parameters":{"file_path":"a","old_string":"x","old_str":"x","new_string":"y"},"toolName":"Edit"})"},
      {R"({"toolName":"MultiEdit","parameters":{"path":"a","changes":[{"old_str":"x","new_str":"y"},{"new_string":"z"}]}})",
       R"(MultiEdit {"file_path":"a","edits":[{"old_string":null,"new_string":null},{"old_string":null,"new_string":"z"}]})"},
      {R"({"toolName":"MultiEdit","parameters":{"file_path":"a","edits":[["x","y"]]}})",
       R"(MultiEdit {"file_path":"a","edits":[{"old_string":"x","new_string":"y"}]})"},
      {R"({"toolName":"Create","parameters":{"file_path":"a","content":""}})",
       R"(Create {"file_path":"a","content":""})"},
      {R"({"toolName":"ApplyPatch","parameters":{"input":"*** Begin Patch"}})",
       R"(ApplyPatch {"input":"*** Begin Patch"})"},
      {R"({"toolName":"TodoWrite","parameters":{"todos":[{"content":"a","status":"pending"},["1","b","done","high"]]}})",
       R"(TodoWrite {"todos":[{"id":null,"content":"a","status":"pending","priority":null},{"id":"1","content":"b","status":"done","priority":"high"}]})"},
      {R"({"toolName":"TodoWrite","parameters":{"todos":[{"content":"a"}]}})",
       R"(Unknown {"parameters":{"todos":[{"content":"a"}]},"toolName":"TodoWrite"})"},
      {R"({"toolName":"WebSearch","parameters":{"query":"q","max_results":4294967295}})",
       R"(WebSearch {"query":"q","max_results":4294967295})"},
      {R"({"toolName":"WebSearch","parameters":{"query":"q","max_results":4294967296}})",
       R"(Unknown {"parameters":{"query":"q","max_results":4294967296},"toolName":"WebSearch"})"},
      {R"({"toolName":"FetchUrl","parameters":{"url":"https://x","method":"GET"}})",
       R"(FetchUrl {"url":"https://x","method":"GET"})"},
      {R"({"toolName":"ExitSpecMode","parameters":{}})", R"(ExitSpecMode {"reason":null})"},
      {R"({"toolName":"ExitSpecMode","parameters":null})", R"(Unknown {"parameters":null,"toolName":"ExitSpecMode"})"},
      {R"({"toolName":"ExitSpecMode","parameters":[null]})",
       R"(Unknown {"parameters":[null],"toolName":"ExitSpecMode"})"},
      {R"({"toolName":"slack_post_message","parameters":{"channel":"c","text":"t"}})",
       R"(SlackPostMessage {"channel":"c","text":"t"})"},
      {R"({"toolName":"SlackPostMessage","parameters":{"channel":"c","text":"t"}})",
       R"(Unknown {"parameters":{"channel":"c","text":"t"},"toolName":"SlackPostMessage"})"},
      {R"({"toolName":"Read"})", R"(Unknown {"toolName":"Read"})"},
      {R"({"toolName":"Read","toolName":"Read","parameters":{"path":"a"}})",
       R"(Unknown {"parameters":{"path":"a"},"toolName":"Read"})"},
      {R"(["Read",{"path":"a"}])", R"(Read {"file_path":"a"})"},
      {R"(["Nope",{"path":"a"}])", "error: data did not match any variant of untagged enum DroidToolData"},
      {R"("Read")", "error: data did not match any variant of untagged enum DroidToolData"},
      {"5", "error: data did not match any variant of untagged enum DroidToolData"},
      {"null", "error: data did not match any variant of untagged enum DroidToolData"},
  };
  // No prefix-only rows here: each string is compared whole, and the input is printed on a
  // mismatch to identify the row.
  for (const auto& c : cases) EXPECT_EQ(show_tool(c.input), c.shown) << c.input;
}

// Reads the payload without the event around it. A value is taken even when the error beside it
// couldn't be read, as with the number 7, and an unrelated key does no harm. The error may be an
// array of type and message, but the payload itself may not be an array, and a repeated `value`
// key is refused.
TEST(DroidToolData, ResultPayloadAndItemsReadFromTheirArrays) {
  const ReadCase cases[] = {
      {R"({"value":"x","error":7})", R"(value "x")"},
      {R"({"error":["denied","no"]})", "error denied: no"},
      {R"({"error":{"type":"denied","message":"no"},"other":1})", "error denied: no"},
      {R"({"error":["denied"]})", "data did not match any variant of untagged enum ToolResultPayload"},
      {R"({"value":1,"value":2})", "data did not match any variant of untagged enum ToolResultPayload"},
      {"[1]", "data did not match any variant of untagged enum ToolResultPayload"},
  };
  for (const auto& c : cases) {
    auto read = utils::json::from_json<ToolResultPayload>(c.input);
    // A refusal is shown without the "error: " prefix, so it can't be mistaken for a payload that
    // was read as an error, which show_payload starts with "error ".
    EXPECT_EQ(read ? show_payload(*read) : read.error().to_string(), c.shown) << c.input;
  }
}

}  // namespace
}  // namespace zq::executors::agents::droid
