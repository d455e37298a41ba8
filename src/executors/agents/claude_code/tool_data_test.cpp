/*
 * Checks which tool calls are read as a typed variant, which fall back to Unknown, and what either
 * is written as. Most tables run through expect_cases, which reads a call, compares the tool it
 * was taken for and compares the text written back. A typed call comes back with its first tool
 * name, its members under their first keys and name before input. An Unknown call comes back with
 * its own entries sorted by key, so input stands before name. The last tests cover the two small
 * records that are read on their own.
 */
#include "executors/agents/claude_code/tool_data.h"

#include "executors/agents/claude_code/round_trip_test.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::claude_code {
namespace {

using utils::json::from_json;

// The expected text shows the route taken as well: typed calls start with name, while Unknown ones
// are in key order.
struct ToolDataCase {
  const char* call;     // the entries of a call, as an object of their own
  const char* variant;  // the tool name it reads as, "unknown" for Unknown
  const char* written;
};

void expect_cases(const std::vector<ToolDataCase>& cases) {
  for (const auto& c : cases) {
    auto read = from_json<ClaudeToolData>(c.call);
    // Even a call that fits no tool must read, since a failed typed reading ends as Unknown. A
    // failure here stops the remaining rows of the table.
    ASSERT_TRUE(read) << c.call;
    const bool unknown = std::holds_alternative<ClaudeToolData::Unknown>(*read);
    // Unknown has to be asked for by variant, because get_name gives the kept name: a refused Read
    // call would still answer "Read".
    EXPECT_EQ(unknown ? "unknown" : read->get_name(), c.variant) << c.call;
    EXPECT_EQ(written(*read), c.written) << c.call;
  }
}

TEST(ToolInput, KeysTypesAndPresence) {
  // Two keys for the same member, such as file_path with path, count as a repeat and make the call
  // Unknown, even though either alone would do. Keys match by exact case, so File_path is just an
  // unread key and the required file_path is then missing. Unread keys in a typed input are
  // dropped, as x and z are in the first row. UndoEdit goes the other way from Read: its file_path
  // is written as path.
  expect_cases({
      {R"({"name":"Read","input":{"file_path":"a.rs","x":{"y":1},"z":null}})", "Read",
       R"({"name":"Read","input":{"file_path":"a.rs"}})"},
      {R"({"name":"Read","input":{"file_path":"a","path":"b"}})", "unknown",
       R"({"input":{"file_path":"a","path":"b"},"name":"Read"})"},
      {R"({"name":"Glob","input":{"pattern":"*","filePattern":"*.rs"}})", "unknown",
       R"({"input":{"pattern":"*","filePattern":"*.rs"},"name":"Glob"})"},
      {R"({"name":"Bash","input":{"command":"ls","cmd":"pwd"}})", "unknown",
       R"({"input":{"command":"ls","cmd":"pwd"},"name":"Bash"})"},
      {R"({"name":"Bash","input":{"command_line":"ls -la"}})", "Bash",
       R"({"name":"Bash","input":{"command":"ls -la","description":null}})"},
      {R"({"name":"Edit","input":{"path":"f","old_str":"a","new_str":"b"}})", "Edit",
       R"({"name":"Edit","input":{"file_path":"f","old_string":"a","new_string":"b"}})"},
      {R"({"name":"Edit","input":{"file_path":"f"}})", "Edit",
       R"({"name":"Edit","input":{"file_path":"f","old_string":null,"new_string":null}})"},
      {R"({"name":"UndoEdit","input":{"file_path":"f"}})", "UndoEdit",
       R"({"name":"UndoEdit","input":{"path":"f","steps":null}})"},
      {R"({"name":"UndoEdit","input":{}})", "UndoEdit", R"({"name":"UndoEdit","input":{"path":null,"steps":null}})"},
      {R"({"name":"Read","input":{"File_path":"a"}})", "unknown", R"({"input":{"File_path":"a"},"name":"Read"})"},
      {R"({"name":"Write","input":{"file_path":"f","content":""}})", "Write",
       R"({"name":"Write","input":{"file_path":"f","content":""}})"},
      {R"({"name":"NotebookEdit","input":{"notebook_path":"n","new_source":"s","edit_mode":"insert"}})",
       "NotebookEdit",
       R"({"name":"NotebookEdit","input":{"notebook_path":"n","new_source":"s","edit_mode":"insert","cell_id":null}})"},
      {R"({"name":"Oracle","input":{"files":[]}})", "Oracle",
       R"({"name":"Oracle","input":{"task":null,"files":[],"context":null}})"},
      {R"({"name":"TodoWrite","input":{"todos":[]}})", "TodoWrite", R"({"name":"TodoWrite","input":{"todos":[]}})"},
      {R"({"name":"Task","input":{}})", "Task",
       R"({"name":"Task","input":{"subagent_type":null,"description":null,"prompt":null}})"},
      {R"({"name":"TodoRead","input":{"a":1}})", "TodoRead", R"({"name":"TodoRead","input":{}})"},
      {R"({"name":"CodebaseSearchAgent","input":{"include":["a"],"limit":3}})", "CodebaseSearchAgent",
       R"({"name":"CodebaseSearchAgent","input":{"query":null,"path":null,"include":["a"],"exclude":null,"limit":3}})"},
  });
}

TEST(ToolInput, ValuesOfTheWrongKindMakeTheCallUnknown) {
  // The limit is an unsigned 32-bit count, so 4294967296 (2^32) is one too many. 10.0 and 1e1 are
  // refused although their value is whole, because the number has to be written as an integer.
  const char* refused[] = {
      R"({"limit":4294967296})", R"({"limit":-1})", R"({"limit":10.0})", R"({"limit":1e1})", R"({"limit":"10"})",
  };
  for (const char* input : refused) {
    // Adding 1 skips the opening brace, so the member joins the input after pattern. {"limit":-1}
    // gives {"name":"Glob","input":{"pattern":"*","limit":-1}}, where the fragment's own brace
    // closes input and the added one closes the call.
    const std::string call = std::string(R"({"name":"Glob","input":{"pattern":"*",)") + (input + 1) + "}";
    auto read = from_json<ClaudeToolData>(call);
    ASSERT_TRUE(read) << call;
    EXPECT_TRUE(std::holds_alternative<ClaudeToolData::Unknown>(*read)) << call;
  }
  // The largest 32-bit value still fits, and a null limit reads like an absent one.
  expect_cases({
      {R"({"name":"Glob","input":{"pattern":"*","limit":4294967295}})", "Glob",
       R"({"name":"Glob","input":{"pattern":"*","path":null,"limit":4294967295}})"},
      {R"({"name":"Glob","input":{"pattern":"*","limit":null}})", "Glob",
       R"({"name":"Glob","input":{"pattern":"*","path":null,"limit":null}})"},
  });
  // One misfit anywhere in the input is enough: a required member that is null or missing, a list
  // given as a string, a number among strings, or a to-do item without its status. Task has no
  // required members, yet its input must still be an object, so [], "x" and null are refused.
  for (const char* call : {
           R"({"name":"Write","input":{"file_path":"f","content":null}})",
           R"({"name":"NotebookEdit","input":{"notebook_path":"n","new_source":"s"}})",
           R"({"name":"Oracle","input":{"files":"a.rs"}})",
           R"({"name":"Oracle","input":{"files":["a",1]}})",
           R"({"name":"TodoWrite","input":{}})",
           R"({"name":"TodoWrite","input":{"todos":null}})",
           R"({"name":"TodoWrite","input":{"todos":[{"content":"c"}]}})",
           R"({"name":"Task","input":[]})",
           R"({"name":"Task","input":"x"})",
           R"({"name":"Task","input":null})",
           R"({"name":"Bash","input":{"command":5}})",
       }) {
    auto read = from_json<ClaudeToolData>(call);
    ASSERT_TRUE(read) << call;
    EXPECT_TRUE(std::holds_alternative<ClaudeToolData::Unknown>(*read)) << call;
  }
}

TEST(ToolData, EveryAcceptedNameSelectsItsVariantAndIsWrittenUnderTheFirst) {
  // Holds the further names of each tool, plus ExitPlanMode, which has none. Each input gives at
  // least what its tool requires; otherwise the call would turn Unknown and say nothing about the
  // name. A name added to kToolNames needs a row here.
  const struct {
    const char* name;
    const char* input;
    const char* written;
  } names[] = {
      {"todo_write", R"({"todos":[]})", "TodoWrite"},
      {"task", "{}", "Task"},
      {"glob", R"({"pattern":"*"})", "Glob"},
      {"list_directory", R"({"path":"."})", "LS"},
      {"ls", R"({"path":"."})", "LS"},
      {"read", R"({"path":"a"})", "Read"},
      {"bash", R"({"cmd":"ls"})", "Bash"},
      {"grep", R"({"pattern":"x"})", "Grep"},
      {"ExitPlanMode", R"({"plan":"p"})", "ExitPlanMode"},
      {"edit_file", R"({"file_path":"f"})", "Edit"},
      {"multi_edit", R"({"file_path":"f","edits":[{}]})", "MultiEdit"},
      {"create_file", R"({"file_path":"f","content":"c"})", "Write"},
      {"write_file", R"({"file_path":"f","content":"c"})", "Write"},
      {"notebook_edit", R"({"notebook_path":"n","new_source":"s","edit_mode":"m"})", "NotebookEdit"},
      {"read_web_page", R"({"url":"u"})", "WebFetch"},
      {"web_search", R"({"query":"q","num_results":2})", "WebSearch"},
      {"oracle", "{}", "Oracle"},
      {"mermaid", R"({"code":"graph"})", "Mermaid"},
      {"codebase_search_agent", "{}", "CodebaseSearchAgent"},
      {"undo_edit", "{}", "UndoEdit"},
      {"todo_read", "{}", "TodoRead"},
  };
  for (const auto& n : names) {
    const std::string call = std::string(R"({"name":")") + n.name + R"(","input":)" + n.input + "}";
    auto read = from_json<ClaudeToolData>(call);
    ASSERT_TRUE(read) << call;
    ASSERT_FALSE(std::holds_alternative<ClaudeToolData::Unknown>(*read)) << call;
    EXPECT_EQ(read->get_name(), n.written) << call;
    // Compares the start only, since the members after it differ from tool to tool. The opening
    // brace also shows that the input is written as an object.
    EXPECT_TRUE(written(*read).starts_with(std::string(R"({"name":")") + n.written + R"(","input":{)")) << call;
  }
  // An empty edit item is accepted and written with both strings null.
  auto multi = from_json<ClaudeToolData>(R"({"name":"multi_edit","input":{"path":"f","edits":[{}]}})");
  ASSERT_TRUE(multi);
  EXPECT_EQ(written(*multi),
            R"({"name":"MultiEdit","input":{"file_path":"f","edits":[{"old_string":null,"new_string":null}]}})");
}

TEST(ToolData, EnvelopeEdgeCases) {
  expect_cases({
      {R"({"name":"bash","input":{"command":"ls"}})", "Bash",
       R"({"name":"Bash","input":{"command":"ls","description":null}})"},
      {R"({"input":{"file_path":"a"},"name":"Read"})", "Read", R"({"name":"Read","input":{"file_path":"a"}})"},
      {R"({"name":{"Read":null},"input":{"file_path":"a"}})", "Read", R"({"name":"Read","input":{"file_path":"a"}})"},
      {R"({"name":"Read","input":{"file_path":"a"},"id":"x"})", "Read", R"({"name":"Read","input":{"file_path":"a"}})"},
      {R"({"name":"exit_plan_mode","input":{"plan":"p"}})", "unknown",
       R"({"input":{"plan":"p"},"name":"exit_plan_mode"})"},
      {R"({"name":"BASH","input":{"command":"ls"}})", "unknown", R"({"input":{"command":"ls"},"name":"BASH"})"},
      {R"({"name":5,"input":{}})", "unknown", R"({"input":{},"name":5})"},
      {R"({"name":"TodoRead"})", "unknown", R"({"name":"TodoRead"})"},
      {R"({"name":"TodoRead","input":{}})", "TodoRead", R"({"name":"TodoRead","input":{}})"},
      {R"({"name":"Read","name":"Bash","input":{"command":"ls"}})", "unknown",
       R"({"input":{"command":"ls"},"name":"Bash"})"},
      {R"({"name":"mcp__srv__do","input":{"q":[1]},"extra":true})", "unknown",
       R"({"extra":true,"input":{"q":[1]},"name":"mcp__srv__do"})"},
      {R"({"name":"TodoWrite","input":{"todos":[{"content":"c","status":"pending"}]}})", "TodoWrite",
       R"({"name":"TodoWrite","input":{"todos":[{"id":null,"content":"c","status":"pending","priority":null}]}})"},
      {"{}", "unknown", "{}"},
  });
  // The name is known but the input does not fit, so the call is Unknown and still reports its
  // kept name. The tables above cannot show this, as they compare "unknown" instead.
  auto bash = from_json<ClaudeToolData>(R"({"name":"Bash","input":{"command":5}})");
  ASSERT_TRUE(bash);
  EXPECT_EQ(bash->get_name(), "Bash");
  EXPECT_EQ(written(*bash), R"({"input":{"command":5},"name":"Bash"})");
  EXPECT_EQ(ClaudeToolData(ClaudeToolData::Unknown{}).get_name(), "unknown");
  // The fallback needs entries to keep, so a value that is not an object fails.
  EXPECT_FALSE(from_json<ClaudeToolData>("[]"));
}

TEST(ToolData, InputOfAnUnknownCallReadWhole) {
  auto mcp = from_json<ClaudeToolData>(R"({"name":"mcp__srv__do","input":{"b":1,"a":[2]},"extra":true})");
  ASSERT_TRUE(mcp);
  // Writes the Unknown call out and reads the result as the smaller record, which passes over name
  // and extra.
  auto with_input = utils::json::from_ordered_json<ClaudeToolWithInput>(utils::json::to_ordered_json(*mcp));
  ASSERT_TRUE(with_input);
  // Sorting applies to the call's own entries, not inside a value: b still stands before a.
  EXPECT_EQ(with_input->input.get().dump(), R"({"b":1,"a":[2]})");

  const struct {
    const char* json;
    const char* input;  // nullptr: the reading fails
  } cases[] = {
      {R"({"name":"x"})", "null"},
      {R"([{"k":1}])", R"({"k":1})"},
      {R"({"input":1,"input":2})", nullptr},
      {R"("text")", nullptr},
  };
  for (const auto& c : cases) {
    auto r = from_json<ClaudeToolWithInput>(c.json);
    if (!c.input) {
      EXPECT_FALSE(r) << c.json;
      continue;
    }
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(r->input.get().dump(), c.input) << c.json;
  }
}

TEST(AmpBashResult, OutputAndExitCode) {
  // The output may be absent and is then empty, but it may not be null; exitCode must be present.
  // 2147483648 is 2^31, one past the signed 32-bit maximum, and 1.0 is not an integer in writing.
  // Text that is not JSON just gives no result, so ordinary tool output can be tried without harm.
  const struct {
    const char* text;
    bool reads;
    const char* output;
    int exit_code;
  } cases[] = {
      {R"({"exitCode":0})", true, "", 0},
      {R"({"output":"ok\n","exitCode":-1,"other":[1]})", true, "ok\n", -1},
      {R"(["out",2])", true, "out", 2},
      {R"({"output":"x"})", false, "", 0},
      {R"({"exitCode":2147483648})", false, "", 0},
      {R"({"exitCode":1.0})", false, "", 0},
      {R"({"output":null,"exitCode":0})", false, "", 0},
      {R"({"exitCode":0,"exitCode":1})", false, "", 0},
      {"plain text", false, "", 0},
  };
  for (const auto& c : cases) {
    auto r = from_json<AmpBashResult>(c.text);
    ASSERT_EQ(r.has_value(), c.reads) << c.text;
    // The output and exit_code of a row that must not read are fillers and are not compared.
    if (!r) continue;
    EXPECT_EQ(r->output, c.output) << c.text;
    EXPECT_EQ(r->exitCode, c.exit_code) << c.text;
  }
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
