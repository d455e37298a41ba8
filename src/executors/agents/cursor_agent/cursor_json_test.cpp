/*
 * Feeds literal JSON texts to the readers for Cursor's output lines, tool calls, arguments and
 * results, and compares what comes back as plain strings. The show helpers render either the value
 * that was read or the failure's text, so one table can hold good and bad input side by side.
 * Lines go through show_line, which passes tool calls on to show; single types go through
 * show_read, and shell and MCP results through show_result. The expected strings fix key order and
 * error wording, so a reordered field or a reworded message fails here.
 */
#include "executors/agents/cursor_agent/cursor_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::executors::agents::cursor_agent {
namespace {

using utils::json::from_json;
using utils::json::to_json;

// Dumps through the ordered form, because the expected strings compare the keys in a fixed order.
std::string show_raw(const utils::json::Node& n) { return utils::json::to_ordered(n).dump(); }
// Overload resolution picks this one when show prints the result of an edit call, while the other
// tools' results are plain nodes. The leading word tells which alternative was read, which the
// JSON alone would not show.
std::string show_raw(const CursorEditResult& r) {
  if (const auto* success = std::get_if<CursorEditSuccessResult>(&r)) return "success " + to_json(*success);
  // Anything but a success must hold the unknown alternative here, since std::get throws on a
  // mismatch.
  return "unknown " + std::get<CursorEditUnknownResult>(r).members.get().dump();
}

// The variant's name and what it read, or the failure's text.
std::string show(const CursorToolCall& call) {
  // The call is cast to its variant base for the visit, and the lambda still captures the whole
  // call because get_name belongs to the call and not to the alternative.
  return std::visit(
      [&](const auto& tool) -> std::string {
        // The unknown tool is printed from its kept members. The test has to be `if constexpr`, so
        // that the branch using args and result is not compiled for it.
        if constexpr (std::is_same_v<std::decay_t<decltype(tool)>, CursorUnknownTool>) {
          return "Unknown " + call.get_name() + " " + tool.members.get().dump();
        } else {
          // The arguments are written back from the parsed struct, so optional fields that were
          // absent in the input appear as null. The result is added only when one was read:
          // `"result":null` prints nothing after the arguments.
          std::string out = call.get_name() + " " + to_json(tool.args);
          if (tool.result) out += " result " + show_raw(*tool.result);
          return out;
        }
      },
      static_cast<const CursorToolCall::variant&>(call));
}

// Reads text as T and renders it. Tool calls and edit results are variants with their own
// renderers; the other types used here go straight to to_json.
template <class T>
std::string show_read(std::string_view text) {
  auto read = from_json<T>(text);
  if (!read) return "error: " + read.error().to_string();
  if constexpr (std::is_same_v<T, CursorToolCall>) return show(*read);
  else if constexpr (std::is_same_v<T, CursorEditResult>) return show_raw(*read);
  else return to_json(*read);
}

// Renders a whole output line as the variant's name, its fields and, if the record yields one, the
// session id.
std::string show_line(std::string_view line) {
  auto read = from_json<CursorJson>(line);
  if (!read) return "error: " + read.error().to_string();
  // Indexed by the variant's position, so the order must match the alternatives of CursorJson. A
  // new alternative needs a name at the same place, or later records are mislabelled and the last
  // one reads past the array.
  static const char* const names[] = {"System", "User", "Assistant", "Thinking", "ToolCall", "Result", "Unknown"};
  std::string out = names[read->index()];
  std::visit(
      [&](const auto& record) {
        using R = std::decay_t<decltype(record)>;
        // A tool call is put together by hand, with "-" for each absent subtype, call id and
        // session id, so `ToolCall - - - read ...` means that all three were missing. An unknown
        // record prints its name alone.
        if constexpr (std::is_same_v<R, cursor_json::ToolCall>)
          out += " " + record.subtype.value_or("-") + " " + record.call_id.value_or("-") + " " +
                 record.session_id.value_or("-") + " " + show(record.tool_call);
        else if constexpr (!std::is_same_v<R, cursor_json::Unknown>)
          out += " " + to_json(record);
      },
      static_cast<const CursorJson::variant&>(*read));
  // Asks the record itself instead of looking for the field, which shows that not every session id
  // counts: the system line with `s0` gets no session suffix, while a user line with `s1` does.
  if (auto id = read->extract_session_id()) out += " session " + *id;
  return out;
}

// An input and its rendering. In the line test a rendering of just "error: " stands for any
// failure; the other tables are compared in full.
struct ReadCase {
  const char* text;
  const char* shown;
};

// Covers object and array forms, tags given as names or numbers, and the failures that must not be
// mistaken for an unknown record. Only an unrecognised tag gives Unknown; a known tag with a bad
// body is an error.
TEST(CursorJson, LinesReadAsTheirVariantOrFail) {
  // In array form the tag comes first and the fields follow in declaration order, so
  // `["thinking","a","b","c","d"]` leaves 4 values for 3 fields and fails, while trailing optional
  // fields may be left out. A numeric tag is a variant position: 2 selects Assistant, and 9 lies
  // past the end and gives Unknown. A boolean tag is an error. The tag may stand anywhere in an
  // object, but neither it nor a field may appear twice.
  const ReadCase cases[] = {
      {R"({"type":"system","subtype":"init","session_id":"s0","model":"gpt-5"})",
       R"(System {"subtype":"init","apiKeySource":null,"cwd":null,"session_id":"s0","model":"gpt-5","permissionMode":null})"},
      {R"({"type":"system"})",
       R"(System {"subtype":null,"apiKeySource":null,"cwd":null,"session_id":null,"model":null,"permissionMode":null})"},
      {R"({"session_id":"s1","message":{"role":"user","content":[]},"type":"user"})",
       R"(User {"message":{"role":"user","content":[]},"session_id":"s1"} session s1)"},
      {R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"a"},{"type":"image","url":"x"}]}})",
       "error: message.content[1].type: unknown variant `image`, expected `text`"},
      {R"({"type":"assistant","message":{"content":[]}})", "error: message: missing field `role`"},
      {R"({"type":"assistant","message":{"role":"assistant"}})", "error: message: missing field `content`"},
      {R"({"type":"user"})", "error: missing field `message`"},
      {R"({"type":"thinking"})", R"(Thinking {"subtype":null,"text":null,"session_id":null})"},
      {R"(["thinking","delta","hmm"])", R"(Thinking {"subtype":"delta","text":"hmm","session_id":null})"},
      {R"(["assistant",["assistant",[["text","hi"]]],"s2"])",
       R"(Assistant {"message":{"role":"assistant","content":[{"type":"text","text":"hi"}]},"session_id":"s2"} session s2)"},
      {R"(["thinking","a","b","c","d"])", "error: invalid length 4, expected 3 elements in sequence"},
      {R"({"type":"result","is_error":false,"duration_ms":1234,"result":{"k":[1]},"session_id":"s3"})",
       R"(Result {"subtype":null,"is_error":false,"duration_ms":1234,"result":{"k":[1]},"session_id":"s3"} session s3)"},
      {R"({"type":"result","duration_ms":-1})", "error: duration_ms: invalid value: integer `-1`, expected u64"},
      {R"({"type":"result","duration_ms":12.5})",
       "error: duration_ms: invalid type: floating point `12.5`, expected u64"},
      {R"({"type":"mystery","message":5,"x":[1]})", "Unknown"},
      {R"({"type":2,"message":{"role":"assistant","content":[{"type":"text","text":"two"}]}})",
       R"(Assistant {"message":{"role":"assistant","content":[{"type":"text","text":"two"}]},"session_id":null})"},
      {R"({"type":9})", "Unknown"},
      {R"({"type":true})", "error: type: invalid type: boolean `true`, expected variant identifier"},
      {R"({"session_id":"s"})", "error: missing field `type`"},
      {R"({"type":"system","model":"a","model":"b"})", "error: duplicate field `model`"},
      {R"({"type":"system","type":"user"})", "error: duplicate field `type`"},
      {R"({"type":"tool_call","session_id":null,"tool_call":{"readToolCall":{"args":{"path":"a"}}}})",
       R"(ToolCall - - - read {"path":"a","offset":null,"limit":null})"},
      {R"({"type":"tool_call","tool_call":"shellToolCall"})",
       "error: tool_call: data did not match any variant of untagged enum CursorToolCall"},
      {R"({"type":"tool_call","subtype":"started"})", "error: missing field `tool_call`"},
      {"", "error: "},
      {R"({"type":"system"} {"type":"system"})", "error: "},
      {"42", "error: "},
  };
  for (const auto& c : cases) {
    const auto shown = show_line(c.text);
    // The string_view makes this a comparison of text; two `const char*` values would compare as
    // addresses. For these entries only the prefix is checked, so the wording of the parser's
    // message stays free.
    if (std::string_view(c.shown) == "error: ")
      EXPECT_TRUE(shown.starts_with("error: ")) << c.text << " -> " << shown;
    else
      EXPECT_EQ(shown, c.shown) << c.text;
  }
}

// Text parts are streamed fragments, so "Hel" and "lo" must give "Hello" with nothing between
// them. A message whose joined text is empty gives no value, whether it has empty parts or no
// parts at all.
TEST(CursorJson, MessageTextIsJoinedWithoutSeparator) {
  const auto message = [](const char* json) { return from_json<CursorMessage>(json).value().concat_text(); };
  EXPECT_EQ(message(R"({"role":"assistant","content":[{"type":"text","text":"Hel"},{"text":"lo","type":"text"}]})"),
            "Hello");
  EXPECT_EQ(message(R"({"role":"assistant","content":[{"type":"text","text":""},{"type":"text","text":""}]})"),
            std::nullopt);
  EXPECT_EQ(message(R"({"role":"assistant","content":[]})"), std::nullopt);
}

// A call is a known tool only if it is an object with a single recognised key whose body reads
// without error. Any other object falls back to the unknown tool and keeps its members, so a
// malformed call still has a name and content to show.
TEST(CursorToolCall, KnownToolsAndTheUnknownFallback) {
  // The fallback takes its name from the first key, or "unknown" for an empty object. Repeated
  // keys make a known tool unreadable, and the kept members hold the last value: `{"x":1,"x":2}`
  // shows `{"x":2}`. A tool body may be an array of arguments and result, so `[["a",1,2],{"r":1}]`
  // reads path, offset and limit and then the result, but a third element makes it unknown.
  // Strings, arrays and null in place of the call object are errors.
  const ReadCase cases[] = {
      {R"({"readToolCall":{"args":{"path":"a"}}})", R"(read {"path":"a","offset":null,"limit":null})"},
      {R"({"readToolCall":{"args":{"path":"a"},"result":null}})", R"(read {"path":"a","offset":null,"limit":null})"},
      {R"({"shellToolCall":{"args":{"command":"ls"},"result":{"success":{"stdout":"x"}}}})",
       R"(shell {"command":"ls","working_directory":null,"timeout":null} result {"success":{"stdout":"x"}})"},
      {R"({"shellToolCall":{"args":{}}})", R"(Unknown shellToolCall {"shellToolCall":{"args":{}}})"},
      {R"({"shellToolCall":{"args":{"command":"ls","working_directory":"a","workingDirectory":"b"}}})",
       R"(Unknown shellToolCall {"shellToolCall":{"args":{"command":"ls","working_directory":"a","workingDirectory":"b"}}})"},
      {R"({"shellToolCall":{"args":{"command":"ls"}},"extra":1})",
       R"(Unknown shellToolCall {"shellToolCall":{"args":{"command":"ls"}},"extra":1})"},
      {R"({"fooToolCall":{"args":{}}})", R"(Unknown fooToolCall {"fooToolCall":{"args":{}}})"},
      {R"({})", "Unknown unknown {}"},
      {R"({"readToolCall":{"args":{"path":"a"}},"writeToolCall":{"args":{"path":"b"}}})",
       R"(Unknown readToolCall {"readToolCall":{"args":{"path":"a"}},"writeToolCall":{"args":{"path":"b"}}})"},
      {R"({"x":1,"x":2})", R"(Unknown x {"x":2})"},
      {R"({"editToolCall":{"args":{"path":"f"},"result":{"success":{"path":"f","linesAdded":3}}}})",
       R"(edit {"path":"f","applyPatch":null,"strReplace":null,"multiStrReplace":null} result success {"path":"f","resultForModel":null,"linesAdded":3,"linesRemoved":null,"diffString":null,"afterFullFileContent":null})"},
      {R"({"editToolCall":{"args":{"path":"f"},"result":{"rejected":{}}}})",
       R"(edit {"path":"f","applyPatch":null,"strReplace":null,"multiStrReplace":null} result unknown {"rejected":{}})"},
      {R"({"editToolCall":{"args":{"path":"f"},"result":"done"}})",
       R"(Unknown editToolCall {"editToolCall":{"args":{"path":"f"},"result":"done"}})"},
      {R"({"readToolCall":[{"path":"a"}]})", R"(read {"path":"a","offset":null,"limit":null})"},
      {R"({"readToolCall":[["a",1,2],{"r":1}]})", R"(read {"path":"a","offset":1,"limit":2} result {"r":1})"},
      {R"({"readToolCall":[{"path":"a"},null,3]})", R"(Unknown readToolCall {"readToolCall":[{"path":"a"},null,3]})"},
      {R"({"readToolCall":{"args":{"path":"a"},"args":{"path":"b"}}})",
       R"(Unknown readToolCall {"readToolCall":{"args":{"path":"b"}}})"},
      {R"({"updateTodosToolCall":{"args":{}}})", R"(todo {"todos":null})"},
      {R"({"semSearchToolCall":{"args":{"query":"q"}}})",
       R"(semsearch {"query":"q","target_directories":null,"explanation":null})"},
      {R"("shellToolCall")", "error: data did not match any variant of untagged enum CursorToolCall"},
      {R"([])", "error: data did not match any variant of untagged enum CursorToolCall"},
      {R"(null)", "error: data did not match any variant of untagged enum CursorToolCall"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_read<CursorToolCall>(c.text), c.shown) << c.text;
}

// Reads the argument structs directly, where a failure keeps its own message. Through
// CursorToolCall the same inputs would only show up as an unknown tool.
TEST(CursorToolCall, ArgumentsTakeTheirSecondSpellingsDefaultsAndFailures) {
  EXPECT_EQ(show_read<CursorShellArgs>(R"({"command":"ls"})"),
            R"({"command":"ls","working_directory":null,"timeout":null})");
  // The second spelling is accepted on input, but the output uses the field's first name.
  EXPECT_EQ(show_read<CursorShellArgs>(R"({"command":"ls","workingDirectory":"w"})"),
            R"({"command":"ls","working_directory":"w","timeout":null})");
  // Both spellings fill one field, so giving both is a duplicate even though the keys differ. The
  // message names the field, not the spelling that was found.
  EXPECT_EQ(show_read<CursorShellArgs>(R"({"workingDirectory":"a","working_directory":"b","command":"x"})"),
            "error: duplicate field `working_directory`");
  EXPECT_EQ(show_read<CursorShellArgs>(R"({})"), "error: missing field `command`");
  EXPECT_EQ(show_read<CursorShellArgs>(R"({"command":5})"),
            "error: command: invalid type: integer `5`, expected a string");
  EXPECT_EQ(show_read<CursorShellArgs>(R"({"command":"x","timeout":-1})"),
            "error: timeout: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(show_read<CursorShellArgs>(R"({"command":"x","timeout":2.5})"),
            "error: timeout: invalid type: floating point `2.5`, expected u64");
  // An absent list defaults to empty, but an explicit null is refused. This differs from the
  // optional fields, where null and absent read the same.
  EXPECT_EQ(show_read<CursorLsArgs>(R"({"path":"p"})"), R"({"path":"p","ignore":[]})");
  EXPECT_EQ(show_read<CursorLsArgs>(R"({"path":"p","ignore":null})"),
            "error: ignore: invalid type: null, expected a sequence");
  // `targetDirectory` is a second spelling of `path`, while `target_directory` is a field of its
  // own. That is why the camel-case key lands in `path` here and clashes with `path` in the
  // duplicate case below.
  EXPECT_EQ(show_read<CursorGlobArgs>(R"({"globPattern":"*.rs","targetDirectory":"src"})"),
            R"({"glob_pattern":"*.rs","path":"src","target_directory":null})");
  EXPECT_EQ(show_read<CursorGlobArgs>(R"({"target_directory":"src"})"),
            R"({"glob_pattern":null,"path":null,"target_directory":"src"})");
  EXPECT_EQ(show_read<CursorGlobArgs>(R"({})"), R"({"glob_pattern":null,"path":null,"target_directory":null})");
  EXPECT_EQ(show_read<CursorReadArgs>(R"({"path":"a","path":"b"})"), "error: duplicate field `path`");
  EXPECT_EQ(show_read<CursorGlobArgs>(R"({"path":"a","targetDirectory":"b"})"), "error: duplicate field `path`");
  // The grep flag `-i` is read as `case_insensitive`, and `headLimit` as `head_limit`.
  EXPECT_EQ(show_read<CursorGrepArgs>(R"({"pattern":"p","-i":true,"headLimit":3,"type":"rust"})"),
            R"({"pattern":"p","path":null,"glob_filter":null,"output_mode":null,"case_insensitive":true,)"
            R"("multiline":null,"head_limit":3,"type":"rust"})");
  EXPECT_EQ(show_read<CursorGrepArgs>(R"({"pattern":"p","glob":"a","glob_filter":"b"})"),
            "error: duplicate field `glob_filter`");
  // The text to write is accepted as `fileText`, `content` or `contents`, and all three fill the
  // one field `contents`.
  EXPECT_EQ(show_read<CursorWriteArgs>(R"({"path":"f","fileText":"t"})"), R"({"path":"f","contents":"t"})");
  EXPECT_EQ(show_read<CursorWriteArgs>(R"({"path":"f","content":"a","contents":"b"})"),
            "error: duplicate field `contents`");
  EXPECT_EQ(show_read<CursorEditArgs>(R"({"path":"f","multiStrReplace":{"edits":[]}})"),
            R"({"path":"f","applyPatch":null,"strReplace":null,"multiStrReplace":{"edits":[]}})");
  // The error path goes through the nested list, so the index of the bad edit is part of the
  // message.
  EXPECT_EQ(show_read<CursorEditArgs>(R"({"path":"f","multiStrReplace":{"edits":[{"oldText":"a"}]}})"),
            "error: multiStrReplace.edits[0]: missing field `newText`");
  // The tool's own `args` may be any JSON value and is kept as it came; when absent it is written
  // as null.
  EXPECT_EQ(show_read<CursorMcpArgs>(R"({"name":"n"})"),
            R"({"name":"n","args":null,"provider_identifier":null,"tool_name":null})");
  EXPECT_EQ(show_read<CursorMcpArgs>(R"({"name":"n","args":[1,"a"],"providerIdentifier":"p","toolName":"t"})"),
            R"({"name":"n","args":[1,"a"],"provider_identifier":"p","tool_name":"t"})");
  EXPECT_EQ(show_read<CursorUpdateTodosArgs>(R"({"todos":[{}]})"), "error: todos[0]: missing field `content`");
  EXPECT_EQ(show_read<CursorReadArgs>(R"("a")"), R"(error: invalid type: string "a", expected struct CursorReadArgs)");
}

// Only an object whose sole key is `success`, with a body that reads, counts as a success. A
// missing `path`, a negative `linesAdded` or an extra key turns the whole object into the unknown
// form, so nothing of it is lost. A value that is not an object is an error.
TEST(CursorToolCall, EditResultsAreSuccessUnknownOrUnreadable) {
  const ReadCase cases[] = {
      {R"({"success":{"path":"f","linesAdded":3}})",
       R"(success {"path":"f","resultForModel":null,"linesAdded":3,"linesRemoved":null,"diffString":null,"afterFullFileContent":null})"},
      {R"({"success":{"linesAdded":3}})", R"(unknown {"success":{"linesAdded":3}})"},
      {R"({"success":{"path":"f","linesAdded":-1}})", R"(unknown {"success":{"path":"f","linesAdded":-1}})"},
      {R"({"success":{"path":"f"},"other":1})", R"(unknown {"success":{"path":"f"},"other":1})"},
      {R"({})", "unknown {}"},
      {R"("done")", "error: data did not match any variant of untagged enum CursorEditResult"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_read<CursorEditResult>(c.text), c.shown) << c.text;
}

// Names the form that Result::read chose. Read gives back a variant and not an expected, so there
// is no failure to print: input that fits neither struct ends up as the raw value.
template <class Result>
std::string show_result(std::string_view text) {
  const auto node = utils::json::parse(text).value();
  const auto result = Result::read(node);
  // The positions are fixed as wrapped, flat and raw, in the order in which the forms are tried.
  // Changing the order of the alternatives changes these labels.
  switch (result.index()) {
    case 0: return "wrapped " + to_json(std::get<0>(result));
    case 1: return "flat " + to_json(std::get<1>(result));
    default: return "raw " + std::get<2>(result).get().dump();
  }
}

// The forms overlap, so the order of trial decides. These cases pin the inputs that could be taken
// for more than one form.
TEST(CursorToolResults, ShellAndMcpResultsTakeTheFirstFormThatReads) {
  // An empty object reads as flat, but an empty array reads as wrapped with both sides null.
  // `{"success":"ok","stdout":"x"}` cannot be wrapped because its success is not an outcome, so
  // the flat form takes it and ignores that key. `["o","e",1]` fills the flat fields in order.
  const ReadCase shell[] = {
      {R"({"success":{"stdout":"a","stderr":"b","exitCode":0}})",
       R"(wrapped {"success":{"stdout":"a","stderr":"b","exitCode":0},"failure":null})"},
      {R"({"failure":{"exitCode":-2}})",
       R"(wrapped {"success":null,"failure":{"stdout":null,"stderr":null,"exitCode":-2}})"},
      {R"({"stdout":"a","exitCode":0})", R"(flat {"stdout":"a","stderr":null,"exitCode":0})"},
      {R"({})", R"(flat {"stdout":null,"stderr":null,"exitCode":null})"},
      {R"({"success":"ok","stdout":"x"})", R"(flat {"stdout":"x","stderr":null,"exitCode":null})"},
      {R"("text")", R"(raw "text")"},
      {R"(7)", "raw 7"},
      {R"([])", R"(wrapped {"success":null,"failure":null})"},
      {R"(["o","e",1])", R"(flat {"stdout":"o","stderr":"e","exitCode":1})"},
  };
  for (const auto& c : shell) EXPECT_EQ(show_result<CursorShellResult>(c.text), c.shown) << c.text;
  // A content item without text reads with a null text, but an item whose `text` object lacks its
  // inner string spoils the wrapped form. The flat form then ignores `success`, and both of its
  // fields are null.
  const ReadCase mcp[] = {
      {R"({"success":{"content":[{"text":{"text":"a"}},{"image":{}}],"isError":false}})",
       R"(wrapped {"success":{"content":[{"text":{"text":"a"}},{"text":null}],"isError":false},"failure":null})"},
      {R"({"success":{"content":[{"text":{}}]}})", R"(flat {"content":null,"isError":null})"},
  };
  for (const auto& c : mcp) EXPECT_EQ(show_result<CursorMcpResult>(c.text), c.shown) << c.text;
}

// Checks the step after reading: one outcome from a shell result and one text from an MCP result,
// whichever form was read.
TEST(CursorToolResults, OutcomeAndMarkdown) {
  const auto outcome = [](const char* text) {
    auto got = CursorShellResult::read(utils::json::parse(text).value()).into_outcome();
    return got ? to_json(*got) : std::string("none");
  };
  // When both sides are present, success wins and failure is dropped.
  EXPECT_EQ(outcome(R"({"success":{"stdout":"a"},"failure":{"stdout":"b"}})"),
            R"({"stdout":"a","stderr":null,"exitCode":null})");
  EXPECT_EQ(outcome(R"({"failure":{"stdout":"b"}})"), R"({"stdout":"b","stderr":null,"exitCode":null})");
  EXPECT_EQ(outcome(R"({"success":null})"), "none");
  EXPECT_EQ(outcome(R"("x")"), "none");
  const auto markdown = [](const char* text) {
    return CursorMcpResult::read(utils::json::parse(text).value()).into_markdown().value_or("none");
  };
  // Items are joined with a blank line, and the item without text in the middle is skipped without
  // leaving an extra gap. When no item has text there is no markdown, rather than an empty string.
  EXPECT_EQ(markdown(R"({"success":{"content":[{"text":{"text":"a"}},{},{"text":{"text":"b"}}]}})"), "a\n\nb");
  EXPECT_EQ(markdown(R"({"content":[{}]})"), "none");
  EXPECT_EQ(markdown(R"({"isError":true})"), "none");
  EXPECT_EQ(markdown(R"(["x"])"), "none");
}

}  // namespace
}  // namespace zq::executors::agents::cursor_agent
