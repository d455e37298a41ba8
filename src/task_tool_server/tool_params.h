// The parameter records of the task tools: what `tools/call` arguments are
// read into (unknown members skipped, null reads as absent, the first error
// only, missing required fields in declaration order) and what `tools/list`
// advertises as their input schemas. Plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "task_tool_server/mcp/tool_uuid.h"
#include "utils/json/record.h"

namespace zq::task_tool_server {

using mcp::ToolUuid;
using Descriptions1 = std::array<std::string_view, 1>;
using Descriptions2 = std::array<std::string_view, 2>;

// Takes no arguments, so the descriptions array has length zero; the schema then carries neither
// `properties` nor `required`.
struct ListReposRequest {
  static constexpr std::string_view json_struct_name = "ListReposRequest";
  static constexpr std::array<std::string_view, 0> json_descriptions{};
};
BOOST_DESCRIBE_STRUCT(ListReposRequest, (), ())

struct GetRepoRequest {
  // A plain ToolUuid is required: `{}` fails with a missing field error, and null fails as a wrong
  // type rather than counting as left out.
  ToolUuid repo_id;
  static constexpr std::string_view json_struct_name = "GetRepoRequest";
  // Descriptions pair with members by position, so a new member needs its text at the same index
  // and a larger array.
  static constexpr Descriptions1 json_descriptions{"The ID of the repository to retrieve"};
};
// Reflection sees just the members named in this list; a field added to the struct but not here
// would be neither read nor put in the schema.
BOOST_DESCRIBE_STRUCT(GetRepoRequest, (), (repo_id))

struct UpdateSetupScriptRequest {
  ToolUuid repo_id;
  // Required although it may be empty: the empty string is the request to clear, so leaving the
  // member out has to be an error and not a silent clear.
  std::string script;
  static constexpr std::string_view json_struct_name = "UpdateSetupScriptRequest";
  static constexpr Descriptions2 json_descriptions{"The ID of the repository to update",
                                                   "The new setup script content (use empty string to clear)"};
};
// With both members missing, the error names `repo_id`, the first of the two.
BOOST_DESCRIBE_STRUCT(UpdateSetupScriptRequest, (), (repo_id, script))

struct UpdateCleanupScriptRequest {
  ToolUuid repo_id;
  std::string script;
  static constexpr std::string_view json_struct_name = "UpdateCleanupScriptRequest";
  static constexpr Descriptions2 json_descriptions{"The ID of the repository to update",
                                                   "The new cleanup script content (use empty string to clear)"};
};
BOOST_DESCRIBE_STRUCT(UpdateCleanupScriptRequest, (), (repo_id, script))

struct UpdateDevServerScriptRequest {
  ToolUuid repo_id;
  std::string script;
  static constexpr std::string_view json_struct_name = "UpdateDevServerScriptRequest";
  static constexpr Descriptions2 json_descriptions{"The ID of the repository to update",
                                                   "The new dev server script content (use empty string to clear)"};
};
BOOST_DESCRIBE_STRUCT(UpdateDevServerScriptRequest, (), (repo_id, script))

struct McpCreateIssueRequest {
  // Absent and null both become nullopt, so whoever handles the request sees a single "not given"
  // state and must find the project by other means.
  std::optional<ToolUuid> project_id;
  std::string title;
  std::optional<std::string> description;
  static constexpr std::string_view json_struct_name = "McpCreateIssueRequest";
  static constexpr std::array<std::string_view, 3> json_descriptions{
      "The ID of the project to create the issue in. Optional if running inside a workspace linked to a remote "
      "project.",
      "The title of the issue", "Optional description of the issue"};
};
BOOST_DESCRIBE_STRUCT(McpCreateIssueRequest, (), (project_id, title, description))

struct McpUpdateIssueRequest {
  ToolUuid issue_id;
  // In the three optional members null reads the same as absent, so null cannot ask for a value to
  // be cleared. An empty string stays distinct from both.
  std::optional<std::string> title;
  std::optional<std::string> description;
  // Plain text here: reading accepts any string, and a match with the project's status names has
  // to be checked later.
  std::optional<std::string> status;
  static constexpr std::string_view json_struct_name = "McpUpdateIssueRequest";
  static constexpr std::array<std::string_view, 4> json_descriptions{
      "The ID of the issue to update", "New title for the issue", "New description for the issue",
      "New status name for the issue (must match a project status name)"};
};
BOOST_DESCRIBE_STRUCT(McpUpdateIssueRequest, (), (issue_id, title, description, status))

struct McpDeleteIssueRequest {
  ToolUuid issue_id;
  static constexpr std::string_view json_struct_name = "McpDeleteIssueRequest";
  static constexpr Descriptions1 json_descriptions{"The ID of the issue to delete"};
};
BOOST_DESCRIBE_STRUCT(McpDeleteIssueRequest, (), (issue_id))

struct McpGetIssueRequest {
  ToolUuid issue_id;
  static constexpr std::string_view json_struct_name = "McpGetIssueRequest";
  static constexpr Descriptions1 json_descriptions{"The ID of the issue to retrieve"};
};
BOOST_DESCRIBE_STRUCT(McpGetIssueRequest, (), (issue_id))

struct McpListIssuesRequest {
  std::optional<ToolUuid> project_id;
  // Must be a JSON integer within 32 signed bits: 2147483648 is refused as out of range and 10.0
  // as floating point, but -5 is read as it stands. The default of 50 exists only in the
  // description; without a limit this stays nullopt.
  std::optional<std::int32_t> limit;
  static constexpr std::string_view json_struct_name = "McpListIssuesRequest";
  static constexpr Descriptions2 json_descriptions{
      "The ID of the project to list issues from. Optional if running inside a workspace linked to a remote "
      "project.",
      "Maximum number of issues to return (default: 50)"};
};
BOOST_DESCRIBE_STRUCT(McpListIssuesRequest, (), (project_id, limit))

struct McpListProjectsRequest {
  // Unlike the optional project ids above, this has no fallback: a call without it fails while its
  // arguments are being read.
  ToolUuid organization_id;
  static constexpr std::string_view json_struct_name = "McpListProjectsRequest";
  static constexpr Descriptions1 json_descriptions{"The ID of the organization to list projects from"};
};
BOOST_DESCRIBE_STRUCT(McpListProjectsRequest, (), (organization_id))

struct McpLinkWorkspaceRequest {
  // Both ids are required, and both are plain UUIDs, so nothing in the types catches a caller who
  // swaps them.
  ToolUuid workspace_id;
  ToolUuid issue_id;
  static constexpr std::string_view json_struct_name = "McpLinkWorkspaceRequest";
  static constexpr Descriptions2 json_descriptions{"The workspace ID to link",
                                                   "The issue ID to link the workspace to"};
};
BOOST_DESCRIBE_STRUCT(McpLinkWorkspaceRequest, (), (workspace_id, issue_id))

// One element of `repos`: an object, or the array [repo_id, base_branch].
struct McpWorkspaceRepoInput {
  ToolUuid repo_id;
  std::string base_branch;
  // Lets an element arrive as a bare array whose values are matched by position. Member order is
  // therefore part of the accepted input: swapping the two fields would break callers that send
  // ["<uuid>","main"]. The array must hold exactly two elements, and the schema advertises the
  // object form alone.
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "McpWorkspaceRepoInput";
  static constexpr Descriptions2 json_descriptions{"The repository ID", "The base branch for this repository"};
};
BOOST_DESCRIBE_STRUCT(McpWorkspaceRepoInput, (), (repo_id, base_branch))

struct StartWorkspaceSessionRequest {
  std::string title;
  // The names in the description are advice to the caller; the schema says just `string`, and
  // reading lets an unlisted value such as "x" through.
  std::string executor;
  std::optional<std::string> variant;
  // The member itself is required, but `[]` is a valid value, so code using it must cope with no
  // repositories.
  std::vector<McpWorkspaceRepoInput> repos;
  // Being optional, it stays out of the schema's `required` list, as does `variant`.
  std::optional<ToolUuid> issue_id;
  static constexpr std::string_view json_struct_name = "StartWorkspaceSessionRequest";
  static constexpr std::array<std::string_view, 5> json_descriptions{
      "A title for the workspace (used as the task name)",
      "The coding agent executor to run ('CLAUDE_CODE', 'AMP', 'GEMINI', 'CODEX', 'OPENCODE', 'CURSOR_AGENT', "
      "'QWEN_CODE', 'COPILOT', 'DROID')",
      "Optional executor variant, if needed",
      "Base branch for each repository in the project",
      "Optional issue ID to link the workspace to. When provided, the workspace will be associated with this "
      "remote issue."};
};
BOOST_DESCRIBE_STRUCT(StartWorkspaceSessionRequest, (), (title, executor, variant, repos, issue_id))

struct McpPageIndexSearchRequest {
  std::string query;
  // nullopt and "" differ: the search tool puts the process's working directory in place of
  // nullopt, but forwards an empty string unchanged.
  std::optional<std::string> workspace_dir;
  static constexpr std::string_view json_struct_name = "McpPageIndexSearchRequest";
  static constexpr Descriptions2 json_descriptions{
      "Natural language search query (e.g., 'authentication middleware', 'task creation API')",
      "Workspace directory path. If omitted, uses the current working directory."};
};
BOOST_DESCRIBE_STRUCT(McpPageIndexSearchRequest, (), (query, workspace_dir))

}  // namespace zq::task_tool_server
