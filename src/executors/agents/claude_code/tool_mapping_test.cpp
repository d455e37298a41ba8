/*
 * Checks how tool calls and tool results from Claude's log are shown, by tables of raw JSON
 * against expected text. A call is read into a ClaudeToolData, mapped to an action and then, with
 * that same action, to its one-line content, so a row covers the path from the call as logged to
 * what is displayed. Expected actions and results are compared as serialised JSON, which makes key
 * order and explicit nulls part of the expectation. A mismatch does not stop a test, so a run goes
 * on to the next row.
 */
#include "executors/agents/claude_code/log_processor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::executors::agents::claude_code {
namespace {

constexpr std::string_view kMappingWorktree = "/work/repo";

// A call that cannot be read is reported with its JSON and replaced by an unknown call, so that
// the caller's loop goes on instead of reading an empty result. ASSERT_TRUE would not compile
// here, as it returns without a value from a function that must yield one.
ClaudeToolData mapping_tool_call(std::string_view json) {
  auto read = utils::json::from_json<ClaudeToolData>(json);
  EXPECT_TRUE(read) << json;
  return read ? std::move(*read) : ClaudeToolData(UnknownToolCall{});
}

TEST(ToolMapping, McpLabels) {
  // Covers where the split stops short or meets empty parts: mcp__server and `mcp__` have two
  // parts and stay whole, mcp____x has an empty server, a fourth part is dropped, and xmcp__a__b
  // holds the prefix text but does not begin with it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mcp__zelqo__list_tasks", "mcp:zelqo:list_tasks"},
      {"mcp__server", "mcp__server"},
      {"mcp__a__b__c", "mcp:a:b"},
      {"mcp__", "mcp__"},
      {"mcp____x", "mcp::x"},
      {"Bash", "Bash"},
      {"xmcp__a__b", "xmcp__a__b"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(mcp_tool_label(name), label) << name;
}

// Each call with the action it maps to (as stored JSON) and its content text.
TEST(ToolMapping, ActionsAndContents) {
  struct MappingCase {
    // The call as raw JSON, so the reading of names and of missing members is tested too.
    const char* call;
    // The name after reading, which can differ from the one written: read becomes Read, and a name
    // that is the number 7 becomes unknown.
    const char* name;
    // The serialised action must match to the letter, so a new or reordered member of an action
    // changes the rows that show it.
    const char* action;
    const char* content;
  };
  const MappingCase cases[] = {
      {R"({"name":"read","input":{"file_path":"/work/repo/src/a.rs"}})", "Read",
       R"({"action":"file_read","path":"src/a.rs"})", "src/a.rs"},
      {R"({"name":"Read","input":{"file_path":"/elsewhere/b.rs"}})", "Read",
       R"({"action":"file_read","path":"/elsewhere/b.rs"})", "/elsewhere/b.rs"},
      {R"({"name":"Edit","input":{"file_path":"/work/repo/a.txt","new_string":"x\n"}})", "Edit",
       R"({"action":"file_edit","path":"a.txt","changes":[{"action":"edit","unified_diff":"--- a//work/repo/a.txt\n+++ b//work/repo/a.txt\n@@ -0,0 +1 @@\n+x\n","has_line_numbers":false}]})",
       "a.txt"},
      {R"({"name":"Edit","input":{"file_path":"/work/repo/a.txt"}})", "Edit",
       R"({"action":"file_edit","path":"a.txt","changes":[]})", "a.txt"},
      {R"({"name":"MultiEdit","input":{"file_path":"a.txt","edits":[{},{"old_string":null}]}})", "MultiEdit",
       R"({"action":"file_edit","path":"a.txt","changes":[]})", "a.txt"},
      {R"({"name":"Write","input":{"file_path":"/work/repo/n.md","content":"hi"}})", "Write",
       R"({"action":"file_edit","path":"n.md","changes":[{"action":"write","content":"hi"}]})", "n.md"},
      {R"({"name":"Bash","input":{"command":"rg foo"}})", "Bash",
       R"({"action":"command_run","command":"rg foo","result":null,"category":"search"})", "rg foo"},
      {R"({"name":"Glob","input":{"pattern":"**/*.rs"}})", "Glob", R"({"action":"search","query":"**/*.rs"})",
       "**/*.rs"},
      {R"({"name":"Grep","input":{"pattern":"fn main"}})", "Grep", R"({"action":"search","query":"fn main"})",
       "fn main"},
      {R"({"name":"WebFetch","input":{"url":"https://a.example"}})", "WebFetch",
       R"({"action":"web_fetch","url":"https://a.example"})", "https://a.example"},
      {R"({"name":"WebSearch","input":{"query":"rust async"}})", "WebSearch",
       R"({"action":"web_fetch","url":"rust async"})", "rust async"},
      {R"({"name":"TodoWrite","input":{"todos":[{"id":"1","content":"a","status":"done"},{"content":"b","status":"todo","priority":"high"}]}})",
       "TodoWrite",
       R"({"action":"todo_management","todos":[{"content":"a","status":"done","priority":null},{"content":"b","status":"todo","priority":"high"}],"operation":"write"})",
       "TODO list updated"},
      {R"({"name":"todo_read","input":{}})", "TodoRead", R"({"action":"todo_management","todos":[],"operation":"read"})",
       "TODO list updated"},
      {R"({"name":"Task","input":{}})", "Task",
       R"({"action":"task_create","description":"","subagent_type":null,"result":null})", "Task"},
      {R"({"name":"Task","input":{"prompt":"Find it","subagent_type":"explore"}})", "Task",
       R"({"action":"task_create","description":"Find it","subagent_type":"explore","result":null})",
       "Task: `Find it`"},
      {R"({"name":"Task","input":{"prompt":"p","description":"d"}})", "Task",
       R"({"action":"task_create","description":"d","subagent_type":null,"result":null})", "Task: `d`"},
      {R"({"name":"ExitPlanMode","input":{"plan":"Do it"}})", "ExitPlanMode",
       R"({"action":"plan_presentation","plan":"Do it"})", "Do it"},
      {R"({"name":"ExitPlanMode","input":{"plan":"x [SDD_PLAN_ID:ab-12]"}})", "ExitPlanMode",
       R"({"action":"sdd_plan_presentation","plan":"x [SDD_PLAN_ID:ab-12]","plan_id":"ab-12","tree_json":null})",
       "x [SDD_PLAN_ID:ab-12]"},
      {R"({"name":"ExitPlanMode","input":{"plan":"[SDD_PLAN_ID:ab] [SDD_TREE_JSON]{}[/SDD_TREE_JSON]"}})",
       "ExitPlanMode",
       R"({"action":"sdd_plan_presentation","plan":"[SDD_PLAN_ID:ab] [SDD_TREE_JSON]{}[/SDD_TREE_JSON]","plan_id":null,"tree_json":"{}"})",
       "[SDD_PLAN_ID:ab] [SDD_TREE_JSON]{}[/SDD_TREE_JSON]"},
      {R"({"name":"NotebookEdit","input":{"notebook_path":"/work/repo/n.ipynb","new_source":"s","edit_mode":"insert"}})",
       "NotebookEdit",
       R"({"action":"tool","tool_name":"NotebookEdit","arguments":{"name":"NotebookEdit","input":{"notebook_path":"/work/repo/n.ipynb","new_source":"s","edit_mode":"insert","cell_id":null}},"result":null})",
       "`n.ipynb`"},
      {R"({"name":"mcp__zelqo__list_tasks","input":{"project":"p"}})", "mcp__zelqo__list_tasks",
       R"({"action":"tool","tool_name":"mcp:zelqo:list_tasks","arguments":{"project":"p"},"result":null})",
       "mcp:zelqo:list_tasks"},
      {R"({"name":"mcp__zelqo","input":{}})", "mcp__zelqo",
       R"({"action":"tool","tool_name":"mcp__zelqo","arguments":{},"result":null})", "mcp__zelqo"},
      {R"({"name":"mcp__a__b"})", "mcp__a__b", R"({"action":"tool","tool_name":"mcp:a:b","arguments":null,"result":null})",
       "mcp:a:b"},
      {R"({"name":"Frobnicate","input":{}})", "Frobnicate", R"({"action":"other","description":"Tool: Frobnicate"})",
       "Frobnicate"},
      {R"({"name":7,"input":{}})", "unknown", R"({"action":"other","description":"Tool: unknown"})", "unknown"},
      {R"({"name":"LS","input":{"path":"/work/repo/src"}})", "LS", R"({"action":"other","description":"List directory"})",
       "List directory: src"},
      {R"({"name":"LS","input":{"path":"/work/repo"}})", "LS", R"({"action":"other","description":"List directory"})",
       "List directory: ."},
      {R"({"name":"LS","input":{"path":""}})", "LS", R"({"action":"other","description":"List directory"})",
       "List directory"},
      {R"({"name":"Oracle","input":{"task":""}})", "Oracle", R"({"action":"other","description":"Oracle"})",
       "Oracle: ``"},
      {R"({"name":"Oracle","input":{}})", "Oracle", R"({"action":"other","description":"Oracle"})", "Oracle"},
      {R"({"name":"Mermaid","input":{"code":"graph"}})", "Mermaid",
       R"({"action":"other","description":"Mermaid diagram"})", "Mermaid diagram"},
      {R"({"name":"CodebaseSearchAgent","input":{"query":""}})", "CodebaseSearchAgent",
       R"({"action":"other","description":"Codebase search"})", "Codebase search"},
      {R"({"name":"CodebaseSearchAgent","input":{"query":"auth","path":""}})", "CodebaseSearchAgent",
       R"({"action":"other","description":"Codebase search"})", "Codebase search: `auth`"},
      {R"({"name":"CodebaseSearchAgent","input":{"query":"auth","path":"/work/repo/src"}})", "CodebaseSearchAgent",
       R"({"action":"other","description":"Codebase search"})", "Codebase search: `auth` in src"},
      {R"({"name":"UndoEdit","input":{"path":"/work/repo/a.rs"}})", "UndoEdit",
       R"({"action":"other","description":"Undo edit"})", "Undo edit: `a.rs`"},
      {R"({"name":"UndoEdit","input":{"path":""}})", "UndoEdit", R"({"action":"other","description":"Undo edit"})",
       "Undo edit"},
      {R"({"name":"UndoEdit","input":{}})", "UndoEdit", R"({"action":"other","description":"Undo edit"})",
       "Undo edit"},
  };
  for (const auto& c : cases) {
    const auto tool = mapping_tool_call(c.call);
    EXPECT_EQ(tool.get_name(), c.name) << c.call;
    // The same worktree goes to both calls: the content of a file action is its path, already made
    // relative here, while the paths of LS, NotebookEdit and UndoEdit are shortened in the second
    // call.
    const auto action = ClaudeLogProcessor::extract_action_type(tool, kMappingWorktree);
    EXPECT_EQ(utils::json::to_json(action), c.action) << c.call;
    EXPECT_EQ(ClaudeLogProcessor::tool_call_content(tool, action, kMappingWorktree), c.content) << c.call;
  }
}

TEST(ToolMapping, ToolResultValues) {
  struct ResultCase {
    // JSON text of the content, so a string result has its own quotes: `"plain words"` is a
    // string, `3` a number.
    const char* content;
    const char* result;
  };
  // The first row is a string that holds JSON and is unpacked; `[1,` and `2]` are valid only once
  // joined. The empty text does not parse and stays markdown, whereas the empty list and the image
  // item never reach the join and are kept as JSON, as are the object, the number and null.
  const ResultCase cases[] = {
      {R"("{\"ok\":true,\"n\":[1]}")", R"({"type":{"type":"json"},"value":{"ok":true,"n":[1]}})"},
      {R"("plain words")", R"({"type":{"type":"markdown"},"value":"plain words"})"},
      {R"([{"type":"text","text":"one"},{"type":"text","text":"two"}])",
       R"({"type":{"type":"markdown"},"value":"one\n\ntwo"})"},
      {R"([{"text":"[1,"},{"text":"2]"}])", R"({"type":{"type":"json"},"value":[1,2]})"},
      {R"([{"text":""}])", R"({"type":{"type":"markdown"},"value":""})"},
      {R"([])", R"({"type":{"type":"json"},"value":[]})"},
      {R"([{"type":"image"}])", R"({"type":{"type":"json"},"value":[{"type":"image"}]})"},
      {R"({"a":1})", R"({"type":{"type":"json"},"value":{"a":1}})"},
      {R"(3)", R"({"type":{"type":"json"},"value":3})"},
      {R"(null)", R"({"type":{"type":"json"},"value":null})"},
  };
  for (const auto& c : cases) {
    // An ordered value keeps the members in the order written, which the text comparison below
    // relies on; nlohmann's default json would sort them by key. A row that is not valid JSON
    // makes parse throw and fails the test.
    const utils::json::Value content(nlohmann::ordered_json::parse(c.content));
    EXPECT_EQ(utils::json::to_json(ClaudeLogProcessor::normalize_claude_tool_result_value(content)), c.result)
        << c.content;
  }
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
