/*
 * Checks how JSON tool arguments become parameter records, what error text a bad argument gives,
 * and what schema is published for three of those records. The first test sends a table of
 * arguments through one small reading helper and compares plain strings, then looks inside two
 * records that were read successfully. It ends by calling a real tool handler, to show that the
 * same refusal comes back through the server's tool table. The second test compares whole schemas
 * as text, so wording, member order and spacing all count.
 */
#include "task_tool_server/agent_params.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/mcp/json_schema.h"
#include "utils/async/runtime.h"

namespace zq::task_tool_server {
namespace {

using Json = nlohmann::ordered_json;

// Turns a read into one string, so success and failure fit the same column of the case table. A
// good read gives "read" and a bad one gives its message. The record itself is dropped, which is
// why the field values are checked separately after the loop.
template <class P>
std::string agent_params_read(const Json& arguments) {
  auto read = mcp::read_parameters<P>(arguments);
  return read ? std::string("read") : read.error().message;
}

// The order matters when arguments are wrong in two ways. `{"title": 5}` for a task has a bad
// title and no `project_id`, and the expected message is about the title: present keys are read
// first, and missing required fields are reported afterwards. With several fields missing, only
// the first is named.
TEST(AgentParams, ReadingFollowsTheKeysThenTheRequiredFields) {
  const std::string bad = "failed to deserialize parameters: ";
  // `what` is a label for failure output and takes no part in the comparison.
  struct Case {
    const char* what;
    // Each `agent_params_read<P>` is a different function with the same signature, so one table
    // can mix many record types.
    std::function<std::string(const Json&)> read;
    Json arguments;
    std::string outcome;
  };
  // nlohmann reads a braced list of pairs that start with a string as an object, so `Json::array`
  // is spelled out where rows of strings are meant. `{{"summaries", {5}}}` is an object holding
  // the array `[5]`. Numbers such as 20.0 and 2e1 go through `Json::parse` to keep the type that
  // JSON text would give them: both are floating point and refused for an i64, although their
  // value is whole. 9223372036854775808 is one more than the largest i64, so it fails as an
  // invalid value, not an invalid type.
  const Case cases[] = {
      {"no question", agent_params_read<AskUserParams>, Json::object(), bad + "missing field `question`"},
      {"capitalised key", agent_params_read<AskUserParams>, {{"Question", "x"}}, bad + "missing field `question`"},
      {"first required field", agent_params_read<AdvancePlanParams>, Json::object(), bad + "missing field `plan_id`"},
      {"two missing", agent_params_read<UpdateTaskStatusParams>, {{"task_id", "t"}},
       bad + "missing field `project_id`"},
      {"type error first", agent_params_read<CreateTaskParams>, {{"title", 5}},
       bad + "invalid type: integer `5`, expected a string"},
      {"null for required", agent_params_read<CreateProjectParams>, {{"name", nullptr}},
       bad + "invalid type: null, expected a string"},
      {"limit 20", agent_params_read<MemorySearchParams>, {{"query", "q"}, {"limit", 20}}, "read"},
      {"limit -1", agent_params_read<MemorySearchParams>, {{"query", "q"}, {"limit", -1}}, "read"},
      {"limit 20.0", agent_params_read<MemorySearchParams>, {{"query", "q"}, {"limit", Json::parse("20.0")}},
       bad + "invalid type: floating point `20`, expected i64"},
      {"limit 2e1", agent_params_read<MemorySearchParams>, {{"query", "q"}, {"limit", Json::parse("2e1")}},
       bad + "invalid type: floating point `20`, expected i64"},
      {"limit text", agent_params_read<GetChunksForSummaryParams>, {{"limit", "20"}},
       bad + "invalid type: string \"20\", expected i64"},
      {"limit past i64", agent_params_read<UnifiedMemorySearchParams>,
       {{"query", "q"}, {"limit", Json::parse("9223372036854775808")}},
       bad + "invalid value: integer `9223372036854775808`, expected i64"},
      {"confidence text", agent_params_read<MemoryWriteParams>, {{"key", "k"}, {"value", "v"}, {"confidence", "0.9"}},
       bad + "invalid type: string \"0.9\", expected f64"},
      {"enabled text", agent_params_read<UpsertSkillParams>,
       {{"skill_id", "s"}, {"skill_type", "mcp"}, {"config_json", "{}"}, {"enabled", "true"}},
       bad + "invalid type: string \"true\", expected a boolean"},
      {"enabled null", agent_params_read<UpsertSkillParams>,
       {{"skill_id", "s"}, {"skill_type", "mcp"}, {"config_json", "{}"}, {"enabled", nullptr}}, "read"},
      {"summary pair", agent_params_read<WriteSummariesParams>,
       {{"summaries", Json::array({Json::array({"c1", "s1"})})}}, "read"},
      {"summary single", agent_params_read<WriteSummariesParams>, {{"summaries", Json::array({Json::array({"c1"})})}},
       bad + "invalid length 1, expected struct SummaryEntry with 2 elements"},
      {"summary triple", agent_params_read<WriteSummariesParams>,
       {{"summaries", Json::array({Json::array({"c1", "s1", "x"})})}},
       bad + "invalid length 3, expected fewer elements in array"},
      {"summary number", agent_params_read<WriteSummariesParams>, {{"summaries", {5}}},
       bad + "invalid type: integer `5`, expected struct SummaryEntry"},
      {"summary object", agent_params_read<WriteSummariesParams>, {{"summaries", {{{"chunk_id", "c"}}}}},
       bad + "missing field `summary`"},
      {"no summaries", agent_params_read<WriteSummariesParams>, {{"summaries", Json::array()}}, "read"},
      {"rule object", agent_params_read<CreateTaskParams>,
       {{"project_id", "p"}, {"title", "t"}, {"recurrence_rule", {{"type", "daily"}}}},
       bad + "invalid type: map, expected a string"},
      {"repo ids text", agent_params_read<CreateTaskParams>, {{"project_id", "p"}, {"title", "t"}, {"repo_ids", "r"}},
       bad + "invalid type: string \"r\", expected a sequence"},
      {"files number", agent_params_read<KgReindexParams>, {{"workspace_dir", "/w"}, {"files", {1}}},
       bad + "invalid type: integer `1`, expected a string"},
      {"files empty", agent_params_read<KgReindexParams>, {{"workspace_dir", "/w"}, {"files", Json::array()}}, "read"},
      {"no fields", agent_params_read<ListProjectsParams>, {{"anything", {{"x", 1}}}}, "read"},
      {"optional only", agent_params_read<ListSignalEventsParams>, Json::object(), "read"},
      {"other record's key", agent_params_read<ReloadSkillsParams>, {{"skill_id", 5}}, "read"},
  };
  // `EXPECT_EQ` lets the loop go on after a mismatch, so one run reports every failing row by its
  // label. Unknown keys are ignored whatever they hold: `{"skill_id": 5}` still reads as a record
  // without that field.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.arguments), c.outcome) << c.what;

  // An integer is accepted where a double is wanted, unlike the reverse case in the table. JSON
  // `1` must arrive as 1.0, which a double holds exactly, so plain equality is enough.
  auto confidence = mcp::read_parameters<MemoryWriteParams>(Json{{"key", "k"}, {"value", "v"}, {"confidence", 1}});
  ASSERT_TRUE(confidence);
  EXPECT_EQ(confidence->confidence, 1.0);
  // The two entries use both accepted forms: an array in field order, and an object. The object
  // has its keys reversed and an extra `x`, so the checks below show that its members are matched
  // by name and not by position.
  auto summaries = mcp::read_parameters<WriteSummariesParams>(
      Json{{"summaries", Json::array({Json::array({"c1", "s1"}), {{"summary", "s2"}, {"chunk_id", "c2"}, {"x", 1}}})}});
  ASSERT_TRUE(summaries);
  // Must stop the test on a mismatch, because the next lines index entry 1.
  ASSERT_EQ(summaries->summaries.size(), 2u);
  EXPECT_EQ(summaries->summaries[1].chunk_id, "c2");
  EXPECT_EQ(summaries->summaries[1].summary, "s2");

  // Through the tool table: the call is refused before anything is sent.
  const AgentServer server("http://127.0.0.1:1", "as-1", std::nullopt);
  // The handler returns an awaitable, so `block_on` runs it to its end here. Empty arguments lack
  // `question`, and the refusal comes from reading them, before `ask_user` is entered.
  auto outcome = utils::block_on(server.tools().find("zelqo_ask_user")->handler(Json::object()));
  ASSERT_FALSE(outcome);
  // A bad argument is reported as a failed call with the invalid-parameters code, not as a
  // successful result carrying an error text.
  EXPECT_EQ(outcome.error().code, mcp::kInvalidParams);
  // Same text as the first row of the table: the tool wrapper passes the reader's message on
  // unchanged.
  EXPECT_EQ(outcome.error().message, bad + "missing field `question`");
}

// `dump()` without an indent gives compact text, and the expected strings must match it byte for
// byte, so editing a field description means editing it here too. The raw strings use the
// delimiter `j` because the schemas contain `)"`, as in `(UUID)"`, which would end a plain raw
// string early.
TEST(AgentParams, SchemasAsText) {
  // Covers optional scalars: `enabled` and `agent_profiles` carry `nullable` and are left out of
  // `required`. The backslashes are part of the expected output, since `dump()` escapes the quotes
  // inside a description.
  EXPECT_EQ(
      mcp::input_schema<UpsertSkillParams>()->dump(),
      R"j({"type":"object","properties":{)j"
      R"j("skill_id":{"type":"string","description":"Unique skill identifier, e.g. 'mcp-github'. Use 'mcp-' prefix for MCP skills."},)j"
      R"j("skill_type":{"type":"string","description":"Skill type. Use 'mcp' for MCP server skills."},)j"
      R"j("config_json":{"type":"string","description":"Skill configuration as JSON string. For HTTP MCP: {\"type\":\"http\",\"url\":\"https://...\"}. For stdio MCP: {\"type\":\"stdio\",\"command\":\"npx\",\"args\":[\"-y\",\"@pkg/name\"]}"},)j"
      R"j("enabled":{"type":"boolean","description":"Whether to enable the skill immediately (default: true)","nullable":true},)j"
      R"j("agent_profiles":{"type":"string","description":"Agent profiles as JSON array string, e.g. '[\"CLAUDE_CODE\"]'. Empty = all agents.","nullable":true}},)j"
      R"j("required":["skill_id","skill_type","config_json"],"title":"UpsertSkillParams",)j"
      R"j("$schema":"http://json-schema.org/draft-07/schema#"})j");
  // Covers a nested record: the array items point to `SummaryEntry` by `$ref`, and its own schema,
  // with its own `required` list, stands under `definitions` after `$schema`.
  EXPECT_EQ(
      mcp::input_schema<WriteSummariesParams>()->dump(),
      R"j({"type":"object","properties":{)j"
      R"j("summaries":{"type":"array","items":{"$ref":"#/definitions/SummaryEntry"},"description":"Array of objects with 'chunk_id' and 'summary' fields. Each summary should be 1-2 sentences describing what the code does in natural language."},)j"
      R"j("model":{"type":"string","description":"Model name that generated these summaries (e.g. 'claude-opus-4-6')","nullable":true}},)j"
      R"j("required":["summaries"],"title":"WriteSummariesParams","$schema":"http://json-schema.org/draft-07/schema#",)j"
      R"j("definitions":{"SummaryEntry":{"type":"object","properties":{)j"
      R"j("chunk_id":{"type":"string","description":"The chunk ID to write summary for"},)j"
      R"j("summary":{"type":"string","description":"Natural language summary of the code chunk"}},)j"
      R"j("required":["chunk_id","summary"]}}})j");
  // Covers optional arrays, which keep their `items` and gain `nullable`. `recurrence_rule` is
  // typed as a string although its content is JSON, in line with the table row that refuses an
  // object there.
  EXPECT_EQ(
      mcp::input_schema<CreateTaskParams>()->dump(),
      R"j({"type":"object","properties":{)j"
      R"j("project_id":{"type":"string","description":"Project ID (UUID)"},)j"
      R"j("title":{"type":"string","description":"Task title"},)j"
      R"j("description":{"type":"string","description":"Task description (optional)","nullable":true},)j"
      R"j("executor":{"type":"string","description":"Executor profile for automated execution (e.g. 'CLAUDE_CODE', 'GEMINI_CLI'). When set, the task will be queued for automatic scheduling by the TaskScheduler.","nullable":true},)j"
      R"j("repo_ids":{"type":"array","items":{"type":"string"},"description":"Git repository IDs (UUIDs) for the task workspace. Only needed for code-related tasks.","nullable":true},)j"
      R"j("external_item_id":{"type":"string","description":"External item identifier for linking to third-party systems (e.g. 'owner/repo#123' for GitHub issues). Used for deduplication.","nullable":true},)j"
      R"j("external_source":{"type":"string","description":"External source type (e.g. 'github', 'gitee', 'yunxiao'). Open string field for any integration channel.","nullable":true},)j"
      R"j("planned_date":{"type":"string","description":"Scheduled date for the task. Format: YYYY-MM-DD (e.g. '2026-03-03'). Required when recurrence_rule is set with basedOn='planned'.","nullable":true},)j"
      R"j("planned_time":{"type":"string","description":"Scheduled time for the task. Format: ISO 8601 UTC datetime (e.g. '2026-03-03T15:30:00Z'). Do NOT use 'HH:mm' format. Usually null.","nullable":true},)j"
      R"j("recurrence_rule":{"type":"string","description":"Recurrence rule as a JSON string (NOT a JSON object). Presets: '{\"type\":\"daily\"}', '{\"type\":\"weekly\"}', '{\"type\":\"monthly\"}', '{\"type\":\"hourly\"}', '{\"type\":\"every15min\"}', '{\"type\":\"every30min\"}'. Custom: '{\"type\":\"custom\",\"basedOn\":\"planned\",\"interval\":2,\"unit\":\"minute\",\"endType\":\"never\"}'. basedOn: 'planned' (next task created when status changes to inprogress) or 'completed' (when done/cancelled). unit: minute|hour|day|week|month|year. endType: 'never' or 'date' (requires endDate as YYYY-MM-DD). IMPORTANT: value must be a JSON-encoded string, not an object.","nullable":true},)j"
      R"j("image_ids":{"type":"array","items":{"type":"string"},"description":"Image IDs (UUIDs) to associate with the task. Upload images first via the image upload API, then pass the returned UUIDs here.","nullable":true}},)j"
      R"j("required":["project_id","title"],"title":"CreateTaskParams","$schema":"http://json-schema.org/draft-07/schema#"})j");
}

}  // namespace
}  // namespace zq::task_tool_server
