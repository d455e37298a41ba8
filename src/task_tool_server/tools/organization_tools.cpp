// The shared service's organizations and projects, and the link of a local
// workspace to one of its issues.
#include <nlohmann/json.hpp>

#include "api_records/task_requests.h"
#include "remote_records/issue.h"
#include "remote_records/organization.h"
#include "remote_records/project.h"
#include "task_tool_server/task_server.h"

namespace zq::task_tool_server {

using api_records::LinkWorkspaceRequest;

// Keeps the order of the reply and copies a few fields of each organization. An empty reply is a
// success with count 0.
awaitable<mcp::CallOutcome> TaskServer::list_organizations() const {
  auto op = send_request<remote_records::ListOrganizationsResponse>(api_request("GET", "/api/organizations"));
  auto reply = co_await std::move(op);
  if (!reply) co_return std::move(reply.error());
  McpListOrganizationsResponse out;
  for (const auto& org : reply->organizations)
    out.organizations.push_back(OrganizationSummary{org.id, org.name, org.slug, org.is_personal});
  out.count = out.organizations.size();
  co_return success(out);
}

// Here the organization must come from the caller; there is no fallback to the workspace context
// as there is for projects in list_issues.
awaitable<mcp::CallOutcome> TaskServer::list_projects(Uuid organization_id) const {
  auto op = send_request<remote_records::ListProjectsResponse>(
      api_request("GET", "/api/remote/projects?organization_id=" + organization_id.to_string()));
  auto reply = co_await std::move(op);
  if (!reply) co_return std::move(reply.error());
  McpListProjectsResponse out;
  for (const auto& project : reply->projects)
    out.projects.push_back(ProjectSummary{project.id, project.name, {project.created_at}, {project.updated_at}});
  out.count = out.projects.size();
  co_return success(out);
}

// The link request needs the issue's project, which the caller doesn't supply, so the issue is
// read first. If that read fails, the function returns before the POST and no link is made.
awaitable<std::expected<void, ToolFailure>> TaskServer::link_workspace_to_issue(Uuid workspace_id,
                                                                                 Uuid issue_id) const {
  auto issue_op =
      send_request<remote_records::Issue>(api_request("GET", "/api/remote/issues/" + issue_id.to_string()));
  auto issue = co_await std::move(issue_op);
  if (!issue) co_return std::unexpected(std::move(issue.error()));
  // The project id comes from the reply and the issue id from the argument. The link call is
  // judged by success alone, with no data expected back.
  auto link_op = send_request_empty(api_request("POST", "/api/task-attempts/" + workspace_id.to_string() + "/link",
                                                utils::json::to_json(LinkWorkspaceRequest{issue->project_id, issue_id})));
  co_return co_await std::move(link_op);
}

// Wraps link_workspace_to_issue as a tool result. The fixed true is reached only after both
// requests succeeded, and the two ids are the caller's own.
awaitable<mcp::CallOutcome> TaskServer::link_workspace(Uuid workspace_id, Uuid issue_id) const {
  auto op = link_workspace_to_issue(workspace_id, issue_id);
  auto linked = co_await std::move(op);
  if (!linked) co_return std::move(linked.error());
  co_return success(McpLinkWorkspaceResponse{true, workspace_id, issue_id});
}

}  // namespace zq::task_tool_server
