/*
 * Pins down how tool arguments are read, how UUID text is parsed and how the input schemas look,
 * without starting a server. Argument tests parse JSON text, hand it to `mcp::read_parameters` for
 * one record type and compare either the error message or the resulting fields. UUID tests call
 * `mcp::parse_tool_uuid` directly, and schema tests compare the compact dump of
 * `mcp::input_schema`. Messages and schemas are matched character for character, so a change of
 * wording or of member order in the records shows up here.
 */
#include "task_tool_server/tool_params.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "task_tool_server/mcp/json_schema.h"
#include "task_tool_server/mcp/tool.h"

namespace zq::task_tool_server {
namespace {

using Json = nlohmann::ordered_json;

// Turns the outcome of a read into one string, so a table can mix good and bad input: "read" for
// success, else the error message. P appears in no argument and must be named by the caller. The
// text has to be well-formed JSON, since Json::parse throws otherwise.
template <class P>
std::string read_error(std::string_view arguments) {
  auto params = mcp::read_parameters<P>(Json::parse(arguments));
  return params ? std::string("read") : params.error().message;
}

// The canonical spelling, lower case with hyphens, that the accepted forms below must all print
// as.
constexpr std::string_view kUuid = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(ToolParams, ReadingErrorsName) {
  // Each pair holds the arguments and the expected outcome. An unknown member is skipped even when
  // its value is nested, and names match by exact case: `Repo_Id` counts as unknown, which leaves
  // `repo_id` missing.
  const std::pair<std::string, std::string> get_repo[] = {
      {"{}", "failed to deserialize parameters: missing field `repo_id`"},
      {R"({"repo_id":5})", "failed to deserialize parameters: invalid type: integer `5`, expected a formatted UUID string"},
      {R"({"repo_id":null})", "failed to deserialize parameters: invalid type: null, expected a formatted UUID string"},
      {R"({"repo_id":true})", "failed to deserialize parameters: invalid type: boolean `true`, expected a formatted UUID string"},
      {R"({"repo_id":{}})", "failed to deserialize parameters: invalid type: map, expected a formatted UUID string"},
      {R"({"verbose":[1,{"x":null}],"repo_id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})", "read"},
      {R"({"Repo_Id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})", "failed to deserialize parameters: missing field `repo_id`"},
  };
  // The arguments are streamed into the assertion because the table rows share one source line;
  // without them a failure would not tell which row broke.
  for (const auto& [args, want] : get_repo) EXPECT_EQ(read_error<GetRepoRequest>(args), want) << args;

  // The first rows add one required member at a time, so the error moves from `title` to
  // `executor` to `repos`. The optional `variant` and `issue_id` are never reported missing. The
  // one-element array fails on its length although the UUID in it is valid.
  const std::pair<std::string, std::string> session[] = {
      {"{}", "failed to deserialize parameters: missing field `title`"},
      {R"({"title":"t"})", "failed to deserialize parameters: missing field `executor`"},
      {R"({"title":"t","executor":"AMP"})", "failed to deserialize parameters: missing field `repos`"},
      {R"({"title":"t","executor":"AMP","repos":[]})", "read"},
      {R"({"title":"t","executor":"AMP","repos":"main"})",
       "failed to deserialize parameters: invalid type: string \"main\", expected a sequence"},
      {R"({"title":"t","executor":"x","repos":[["67e55044-10b1-426f-9247-bb680e5fe0c8"]]})",
       "failed to deserialize parameters: invalid length 1, expected struct McpWorkspaceRepoInput with 2 elements"},
      {R"({"title":"t","executor":"x","repos":[7]})",
       "failed to deserialize parameters: invalid type: integer `7`, expected struct McpWorkspaceRepoInput"},
      // The first bad value ends the reading; later members are not looked at.
      {R"({"title":1,"executor":2})", "failed to deserialize parameters: invalid type: integer `1`, expected a string"},
  };
  for (const auto& [args, want] : session) EXPECT_EQ(read_error<StartWorkspaceSessionRequest>(args), want) << args;

  // With two optional members, `{}` is complete. The limits sit one step outside the 32-bit range:
  // 2147483647 is the largest value and -2147483648 the smallest. 10.0 and 1e2 are whole numbers
  // but parse as floating point, so they are refused by type, and the message prints them as 10
  // and 100. The position in the UUID message counts from 1 with hyphens included, which puts `z`
  // at 33.
  const std::pair<std::string, std::string> issues[] = {
      {"{}", "read"},
      {R"({"limit":null})", "read"},
      {R"({"limit":-5})", "read"},
      {R"({"limit":2147483648})", "failed to deserialize parameters: invalid value: integer `2147483648`, expected i32"},
      {R"({"limit":-2147483649})", "failed to deserialize parameters: invalid value: integer `-2147483649`, expected i32"},
      {R"({"limit":10.0})", "failed to deserialize parameters: invalid type: floating point `10`, expected i32"},
      {R"({"limit":1e2})", "failed to deserialize parameters: invalid type: floating point `100`, expected i32"},
      {R"({"project_id":"67e55044-10b1-426f-9247-bb680e5fz0c8"})",
       "failed to deserialize parameters: UUID parsing failed: invalid character: expected [0-9a-fA-F-], found `z` "
       "at 33"},
  };
  for (const auto& [args, want] : issues) EXPECT_EQ(read_error<McpListIssuesRequest>(args), want) << args;

  // The same null that an optional member takes as absent is a type error for the required
  // `title`.
  EXPECT_EQ(read_error<McpCreateIssueRequest>(R"({"title":null})"),
            "failed to deserialize parameters: invalid type: null, expected a string");
  auto create = mcp::read_parameters<McpCreateIssueRequest>(Json::parse(R"({"title":"t","description":null})"));
  // Stops the test here on failure, because the next lines dereference the result.
  ASSERT_TRUE(create);
  // One member was sent as null and the other not sent at all; both must end up as nullopt.
  EXPECT_EQ(create->description, std::nullopt);
  EXPECT_EQ(create->project_id, std::nullopt);
}

TEST(ToolParams, ValuesAsSent) {
  auto issues = mcp::read_parameters<McpListIssuesRequest>(Json::parse(R"({"limit":-5})"));
  ASSERT_TRUE(issues);
  // A negative limit is neither clamped nor replaced by a default while reading.
  EXPECT_EQ(issues->limit, -5);
  // The first repository uses the positional array form with an upper-case UUID; the second uses
  // an object with its members reversed and the urn form of the same UUID.
  auto session = mcp::read_parameters<StartWorkspaceSessionRequest>(Json::parse(
      R"({"title":" t ","executor":"x","repos":[["67E55044-10B1-426F-9247-BB680E5FE0C8","main"],)"
      R"({"base_branch":"dev","repo_id":"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}]})"));
  ASSERT_TRUE(session);
  // The blanks on both sides survive: strings are not trimmed.
  EXPECT_EQ(session->title, " t ");
  // Has to be fatal, as indexing a shorter vector below would be undefined behaviour.
  ASSERT_EQ(session->repos.size(), 2u);
  // Equal because the comparison is between parsed values, not between the spellings that were
  // sent.
  EXPECT_EQ(session->repos[0].repo_id, session->repos[1].repo_id);
  EXPECT_EQ(session->repos[0].base_branch, "main");
  EXPECT_EQ(session->repos[1].base_branch, "dev");
}

TEST(ToolUuid, FourFormsAnyCase) {
  // Hyphenated in both cases, 32 bare digits, hyphenated in braces, and hyphenated behind the urn
  // prefix.
  const std::string forms[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"};
  for (const auto& text : forms) {
    auto uuid = mcp::parse_tool_uuid(text);
    ASSERT_TRUE(uuid) << text << ": " << uuid.error();
    EXPECT_EQ(uuid->to_string(), kUuid) << text;
  }
  // Which check reports depends on the shape of the text. With hyphens the groups are examined,
  // numbered from 0, so a last group of 11 digits is group 4. Without hyphens the total length
  // counts: 31 digits fail, and so do 32 digits in braces, at 34 characters, because braces go
  // with the hyphenated form. A bad character is reported by its position counted from 1.
  const std::pair<std::string, std::string> bad[] = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c", "invalid group length in group 4: expected 12, found 11"},
      {"67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4"},
      {"67e5504410b1426f9247bb680e5fe0c", "invalid length: expected 32 or 36 characters, found 31"},
      {"{67e5504410b1426f9247bb680e5fe0c8}", "invalid length: expected 32 or 36 characters, found 34"},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", "invalid character: expected [0-9a-fA-F-], found `g` at 36"},
      {"", "invalid length: expected 32 or 36 characters, found 0"},
  };
  for (const auto& [text, want] : bad) EXPECT_EQ(mcp::parse_tool_uuid(text).error(), want) << text;
}

TEST(ToolParams, InputSchemas) {
  // A record without members gets no `properties` and no `required` key, rather than empty ones.
  EXPECT_EQ(mcp::input_schema<ListReposRequest>()->dump(),
            R"js({"type":"object","title":"ListReposRequest","$schema":"http://json-schema.org/draft-07/schema#"})js");
  EXPECT_EQ(mcp::input_schema<GetRepoRequest>()->dump(),
            R"js({"type":"object","properties":{"repo_id":{"type":"string","format":"uuid",)js"
            R"js("description":"The ID of the repository to retrieve"}},"required":["repo_id"],)js"
            R"js("title":"GetRepoRequest","$schema":"http://json-schema.org/draft-07/schema#"})js");
  // When all members are optional the `required` key is dropped, and each property is marked
  // `nullable` instead.
  EXPECT_EQ(mcp::input_schema<McpListIssuesRequest>()->dump(),
            R"js({"type":"object","properties":{"project_id":{"type":"string","format":"uuid","description":)js"
            R"js("The ID of the project to list issues from. Optional if running inside a workspace linked to a )js"
            R"js(remote project.","nullable":true},"limit":{"type":"integer","format":"int32","description":)js"
            R"js("Maximum number of issues to return (default: 50)","nullable":true}},)js"
            R"js("title":"McpListIssuesRequest","$schema":"http://json-schema.org/draft-07/schema#"})js");
  // The element type of `repos` is referenced through `$ref` and described once under
  // `definitions`, where it has no title of its own. `required` lists the three non-optional
  // members in declaration order.
  EXPECT_EQ(mcp::input_schema<StartWorkspaceSessionRequest>()->dump(),
            R"js({"type":"object","properties":{)js"
            R"js("title":{"type":"string","description":"A title for the workspace (used as the task name)"},)js"
            R"js("executor":{"type":"string","description":"The coding agent executor to run ('CLAUDE_CODE', )js"
            R"js('AMP', 'GEMINI', 'CODEX', 'OPENCODE', 'CURSOR_AGENT', 'QWEN_CODE', 'COPILOT', 'DROID')"},)js"
            R"js("variant":{"type":"string","description":"Optional executor variant, if needed","nullable":true},)js"
            R"js("repos":{"type":"array","items":{"$ref":"#/definitions/McpWorkspaceRepoInput"},)js"
            R"js("description":"Base branch for each repository in the project"},)js"
            R"js("issue_id":{"type":"string","format":"uuid","description":"Optional issue ID to link the )js"
            R"js(workspace to. When provided, the workspace will be associated with this remote issue.",)js"
            R"js("nullable":true}},"required":["title","executor","repos"],)js"
            R"js("title":"StartWorkspaceSessionRequest","$schema":"http://json-schema.org/draft-07/schema#",)js"
            R"js("definitions":{"McpWorkspaceRepoInput":{"type":"object","properties":{)js"
            R"js("repo_id":{"type":"string","format":"uuid","description":"The repository ID"},)js"
            R"js("base_branch":{"type":"string","description":"The base branch for this repository"}},)js"
            R"js("required":["repo_id","base_branch"]}}})js");
  // Barer than the schema of an empty record: it has neither title nor `$schema`.
  EXPECT_EQ(mcp::empty_object_schema()->dump(), R"js({"type":"object"})js");
}

}  // namespace
}  // namespace zq::task_tool_server
