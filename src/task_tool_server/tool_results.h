// The result records of the task tools, written as two-space-indented JSON by
// `TaskServer::success`: members in declaration order, absent values as null,
// UUIDs lower-case hyphenated, times in UTC with "+00:00". Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::task_tool_server {

using utils::Uuid;

// A time written "2025-03-01T08:00:00.250+00:00".
struct OffsetTime {
  // The wrapper exists as a type of its own so that it can have its own Codec, and thus its own
  // written form, while a bare Timestamp keeps the codec it has.
  utils::Timestamp value;
  bool operator==(const OffsetTime&) const = default;
};

struct McpRepoContext {
  Uuid repo_id;
  std::string repo_name;
  std::string target_branch;
  // Needed by McpContext as well: its defaulted comparison compares the repository vectors element
  // by element.
  bool operator==(const McpRepoContext&) const = default;
};
// The order in this list is the order of the members in the JSON, so reordering it changes what
// callers see.
BOOST_DESCRIBE_STRUCT(McpRepoContext, (), (repo_id, repo_name, target_branch))

// The workspace the server was started in, found once at start-up.
struct McpContext {
  // These three may be unknown and are then written as null; the workspace id and branch below are
  // plain values and have no "unknown" state.
  std::optional<Uuid> organization_id;
  std::optional<Uuid> project_id;
  std::optional<Uuid> issue_id;
  Uuid workspace_id;
  std::string workspace_branch;
  std::vector<McpRepoContext> workspace_repos;
  bool operator==(const McpContext&) const = default;
};
BOOST_DESCRIBE_STRUCT(McpContext, (),
                      (organization_id, project_id, issue_id, workspace_id, workspace_branch, workspace_repos))

struct RepoSummary {
  Uuid id;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(RepoSummary, (), (id, name))

struct ListReposResponse {
  std::vector<RepoSummary> repos;
  // Not derived from `repos`: it stays 0 unless the code that fills the list sets it too. The same
  // goes for the counts in the other list responses.
  std::uint64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(ListReposResponse, (), (repos, count))

struct RepoDetails {
  Uuid id;
  std::string name;
  std::string display_name;
  // For the three scripts, null (none set) and an empty string remain distinguishable in the
  // output.
  std::optional<std::string> setup_script;
  std::optional<std::string> cleanup_script;
  std::optional<std::string> dev_server_script;
};
BOOST_DESCRIBE_STRUCT(RepoDetails, (), (id, name, display_name, setup_script, cleanup_script, dev_server_script))

struct UpdateScriptResponse {
  // Defaults to true, but as the first member it also takes the first value of a positional
  // initializer, so such an initializer must begin with it.
  bool success = true;
  Uuid repo_id;
  std::string field;
};
BOOST_DESCRIBE_STRUCT(UpdateScriptResponse, (), (success, repo_id, field))

struct OrganizationSummary {
  Uuid id;
  std::string name;
  std::string slug;
  bool is_personal = false;
};
BOOST_DESCRIBE_STRUCT(OrganizationSummary, (), (id, name, slug, is_personal))

struct McpListOrganizationsResponse {
  std::vector<OrganizationSummary> organizations;
  std::uint64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(McpListOrganizationsResponse, (), (organizations, count))

struct ProjectSummary {
  Uuid id;
  std::string name;
  // Declared as OffsetTime and not as Timestamp, since the member's type selects the codec and so
  // the "+00:00" ending.
  OffsetTime created_at;
  OffsetTime updated_at;
};
BOOST_DESCRIBE_STRUCT(ProjectSummary, (), (id, name, created_at, updated_at))

struct McpListProjectsResponse {
  std::vector<ProjectSummary> projects;
  std::uint64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(McpListProjectsResponse, (), (projects, count))

struct IssueSummary {
  Uuid id;
  std::string title;
  std::string status;
  OffsetTime created_at;
  OffsetTime updated_at;
};
BOOST_DESCRIBE_STRUCT(IssueSummary, (), (id, title, status, created_at, updated_at))

struct McpListIssuesResponse {
  std::vector<IssueSummary> issues;
  std::uint64_t count = 0;
  // A single id for the whole list; the issue summaries carry no project of their own.
  Uuid project_id;
};
BOOST_DESCRIBE_STRUCT(McpListIssuesResponse, (), (issues, count, project_id))

struct McpCreateIssueResponse {
  Uuid issue_id;
};
BOOST_DESCRIBE_STRUCT(McpCreateIssueResponse, (), (issue_id))

struct IssueDetails {
  Uuid id;
  std::string title;
  std::optional<std::string> description;
  std::string status;
  // Goes with `status`, which holds text; nothing in the record ties the two together, so they
  // must be set as a pair.
  Uuid status_id;
  OffsetTime created_at;
  OffsetTime updated_at;
};
BOOST_DESCRIBE_STRUCT(IssueDetails, (), (id, title, description, status, status_id, created_at, updated_at))

struct McpIssueResponse {
  // Nests the details under an `issue` key instead of placing them at the top level.
  IssueDetails issue;
};
BOOST_DESCRIBE_STRUCT(McpIssueResponse, (), (issue))

struct McpDeleteIssueResponse {
  // This record does not ask for absent members to be skipped, so a missing id still appears, as
  // null.
  std::optional<Uuid> deleted_issue_id;
};
BOOST_DESCRIBE_STRUCT(McpDeleteIssueResponse, (), (deleted_issue_id))

struct McpLinkWorkspaceResponse {
  bool success = true;
  Uuid workspace_id;
  Uuid issue_id;
};
BOOST_DESCRIBE_STRUCT(McpLinkWorkspaceResponse, (), (success, workspace_id, issue_id))

struct StartWorkspaceSessionResponse {
  Uuid workspace_id;
};
BOOST_DESCRIBE_STRUCT(StartWorkspaceSessionResponse, (), (workspace_id))

// The failure object of every failed tool call; `details` is left out when absent.
struct McpErrorResponse {
  bool success = false;
  std::string error;
  std::optional<std::string> details;
  // Departs from the null-for-absent rule of the other records: without details the object is just
  // {"success":false,"error":"..."}.
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(McpErrorResponse, (), (success, error, details))

}  // namespace zq::task_tool_server

// Stands after the closed namespace because a specialization must be declared in a namespace that
// encloses its template. It also has to be visible before code makes the compiler instantiate this
// codec, so it belongs in the header although the bodies are in the .cpp file.
template <>
struct zq::utils::json::Codec<zq::task_tool_server::OffsetTime> {
  static void write(Writer& w, const zq::task_tool_server::OffsetTime& v);
  static zq::task_tool_server::OffsetTime read(const Node& n, ReadContext& ctx);
};
