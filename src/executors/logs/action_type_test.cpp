/*
 * Pins the JSON form of `ActionType` and of its payload types from both sides. Good texts are read
 * and written again through `expect_reads_and_writes`, and bad ones must be refused with a given
 * message through `expect_fails`; both hand a table row to the shared helpers in `test`. The first
 * three tests take whole actions: the full form, the looser forms a reader accepts, and the
 * faults. The others take the payloads alone, so an error path there starts at the payload and not
 * at the action.
 */
#include "executors/logs/action_type.h"

#include "executors/logs/json_expect.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::executors::logs {
namespace {

using utils::json::from_json;
using utils::json::to_json;

struct Case {
  const char* in;
  const char* out = "";  // the form written back when it differs
};

// `error` gives the path to the bad value, a colon and the fault. A missing or duplicate field is
// named in the message itself, with no path at the top level.
struct Failure {
  const char* json;
  const char* error;
};

template <class T>
void expect_reads_and_writes(const Case& c) {
  test::expect_reads_and_writes<T>(c.in, c.out);
}

template <class T>
void expect_fails(const Failure& c) {
  test::expect_read_error<T>(c.json, c.error);
}

TEST(ActionTypeJson, EveryVariantWrittenAndReadBack) {
  // A row with one text must come back as it went in, so its keys stand in declaration order after
  // the tag and absent values are spelled out as null. The tool row puts "b" before "a" in its
  // arguments to show that the given key order is kept.
  const Case cases[] = {
      {R"({"action":"file_read","path":"package.json"})"},
      {R"({"action":"file_edit","path":"a.rs","changes":[{"action":"write","content":"x"},{"action":"delete"},{"action":"rename","new_path":"b.rs"},{"action":"edit","unified_diff":"@@ -1 +1 @@\n-a\n+b\n","has_line_numbers":true}]})"},
      {R"({"action":"command_run","command":"ls","result":{"exit_status":{"type":"exit_code","code":-1},"output":"x"},"category":"read"})"},
      {R"({"action":"command_run","command":"make","result":{"exit_status":{"type":"success","success":false},"output":null},"category":"other"})"},
      {R"({"action":"search","query":"*.rs"})"},
      {R"({"action":"web_fetch","url":"https://example.com"})"},
      {R"({"action":"tool","tool_name":"mcp__x","arguments":{"b":1,"a":[true]},"result":{"type":{"type":"json"},"value":{"ok":1}}})"},
      {R"({"action":"task_create","description":"d","subagent_type":"explore","result":{"type":{"type":"markdown"},"value":"**done**"}})"},
      {R"({"action":"task_create","description":"d","subagent_type":null,"result":null})"},
      {R"({"action":"plan_presentation","plan":"# Plan"})"},
      {R"({"action":"sdd_plan_presentation","plan":"p","plan_id":"id","tree_json":"{\"nodes\":[]}"})"},
      {R"({"action":"todo_management","todos":[{"content":"a","status":"pending","priority":"high"},{"content":"b","status":"done","priority":null}],"operation":"write"})"},
      {R"({"action":"other","description":""})"},
  };
  for (const auto& c : cases) expect_reads_and_writes<ActionType>(c);
}

TEST(ActionTypeJson, LenientReadingWritesTheFullForm) {
  // A missing `category` reads as `other` through `json_optional_keys`, while a missing optional
  // field reads as absent and is written as null. The tag may stand anywhere in the input but is
  // written first, and a key the variant lacks, such as `query` on a file read, is dropped.
  const Case cases[] = {
      {R"({"action":"command_run","command":"ls"})", R"({"action":"command_run","command":"ls","result":null,"category":"other"})"},
      {R"({"path":"package.json","action":"file_read"})", R"({"action":"file_read","path":"package.json"})"},
      {R"({"action":"file_read","path":"package.json","query":"x"})", R"({"action":"file_read","path":"package.json"})"},
      {R"({"action":"file_edit","path":"p","changes":[]})"},
      {R"({"action":"tool","tool_name":"x","arguments":null})", R"({"action":"tool","tool_name":"x","arguments":null,"result":null})"},
      {R"({"action":"sdd_plan_presentation","plan":"p"})", R"({"action":"sdd_plan_presentation","plan":"p","plan_id":null,"tree_json":null})"},
  };
  for (const auto& c : cases) expect_reads_and_writes<ActionType>(c);
  // An absent value and a held JSON null would both be written as null, so the round trip cannot
  // tell them apart; the value itself has to be looked at.
  auto tool = from_json<ActionType>(R"({"action":"tool","tool_name":"x","arguments":null})");
  EXPECT_EQ(std::get<action::Tool>(*tool).arguments, std::nullopt);
}

TEST(ActionTypeJson, UnreadableActionsNameTheFault) {
  // Only a missing `category` gets the default; an explicit null is an error. Names match by exact
  // case, so `FileRead` and `Read` are unknown. When `path` and `changes` are both missing, `path`
  // is reported, the first in declaration order.
  const Failure cases[] = {
      {R"({"action":"command_run","command":"ls","category":null})", "category: invalid type: null, expected a string"},
      {R"({"action":"command_run","command":"ls","category":"Read"})",
       "category: unknown variant `Read`, expected one of `read`, `search`, `edit`, `fetch`, `other`"},
      {R"({"action":"FileRead","path":"package.json"})",
       "action: unknown variant `FileRead`, expected one of `file_read`, `file_edit`, `command_run`, `search`, "
       "`web_fetch`, `tool`, `task_create`, `plan_presentation`, `sdd_plan_presentation`, `todo_management`, `other`"},
      {R"({"path":"package.json"})", "missing field `action`"},
      {R"({"action":"file_edit","path":"package.json"})", "missing field `changes`"},
      {R"({"action":"file_edit"})", "missing field `path`"},
      {R"({"action":"todo_management","todos":[]})", "missing field `operation`"},
      {R"({"action":"file_read","path":"a","path":"b"})", "duplicate field `path`"},
      {R"({"action":"file_read","path":1})", "path: invalid type: integer `1`, expected a string"},
      {R"({"action":"command_run","command":{}})", "command: invalid type: map, expected a string"},
      {R"({"action":"file_edit","path":"p","changes":"x"})", "changes: invalid type: string \"x\", expected a sequence"},
      {R"({"action":"file_edit","path":"p","changes":[{"action":"move"}]})",
       "changes[0].action: unknown variant `move`, expected one of `write`, `delete`, `rename`, `edit`"},
  };
  for (const auto& c : cases) expect_fails<ActionType>(c);
}

TEST(ActionPayloadJson, ReadingAndItsFaults) {
  expect_reads_and_writes<TodoItem>({R"({"content":"a","status":"in_progress"})",
                                     R"({"content":"a","status":"in_progress","priority":null})"});
  expect_reads_and_writes<CommandRunResult>({"{}", R"({"exit_status":null,"output":null})"});
  expect_reads_and_writes<FileChange>({R"({"content":"x","action":"delete"})", R"({"action":"delete"})"});
  expect_reads_and_writes<CommandExitStatus>({R"({"type":"exit_code","code":-1})"});
  // -2147483648 is the least 32-bit signed value and must still be read.
  expect_reads_and_writes<CommandExitStatus>({R"({"type":"exit_code","code":-2147483648})"});
  const Failure changes[] = {
      {R"({"action":"edit","unified_diff":"d"})", "missing field `has_line_numbers`"},
      {R"({"action":"write"})", "missing field `content`"},
      {R"({"action":"move"})", "action: unknown variant `move`, expected one of `write`, `delete`, `rename`, `edit`"},
  };
  for (const auto& c : changes) expect_fails<FileChange>(c);
  // The type of a result is a tagged object of its own, so the bare string "markdown" is refused
  // and a wrong tag is reported at `type.type`.
  const Failure results[] = {
      {R"({"type":"markdown","value":"x"})", "type: invalid type: string \"markdown\", expected internally tagged enum"},
      {R"({"type":{"type":"html"},"value":"x"})", "type.type: unknown variant `html`, expected `markdown` or `json`"},
      {R"({"type":{"type":"json"}})", "missing field `value`"},
  };
  for (const auto& c : results) expect_fails<ToolResult>(c);
  // 2147483648 is one past the greatest 32-bit signed value. 4294967296 is 2^32, whose low 32 bits
  // are all zero, so a reader that narrowed before checking the range would take it for exit code
  // 0.
  const Failure exits[] = {
      {R"({"type":"exit_code","code":4294967296})", "code: invalid value: integer `4294967296`, expected i32"},
      {R"({"type":"exit_code","code":2147483648})", "code: invalid value: integer `2147483648`, expected i32"},
      {R"({"type":"signal","code":9})", "type: unknown variant `signal`, expected `exit_code` or `success`"},
      {R"({"type":"success"})", "missing field `success`"},
  };
  for (const auto& c : exits) expect_fails<CommandExitStatus>(c);
  expect_fails<TodoItem>({R"({"content":"a"})", "missing field `status`"});
}

TEST(ToolResult, MarkdownHoldsTheTextAsAJsonString) {
  EXPECT_EQ(to_json(ToolResult::markdown("")), R"({"type":{"type":"markdown"},"value":""})");
  // The line break must be written as a backslash and an "n"; in the raw literal that backslash is
  // a real character.
  EXPECT_EQ(to_json(ToolResult::markdown("# T\n")), R"({"type":{"type":"markdown"},"value":"# T\n"})");
}

}  // namespace
}  // namespace zq::executors::logs
