// The issues of the shared service, reached through the local API's
// /api/remote routes: list, read, create, change and delete them, with
// statuses shown by name.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "remote_records/issue.h"
#include "task_tool_server/task_server.h"

namespace zq::task_tool_server {

namespace {

using remote_records::Issue;
using remote_records::ProjectStatus;

// Used when a list_issues call gives no limit: a project with 120 issues then returns the first
// 50.
constexpr std::int32_t kDefaultIssueLimit = 50;

std::string issue_path(const Uuid& issue_id) { return "/api/remote/issues/" + issue_id.to_string(); }

// The status name, or the id as text when the status is not known.
std::string status_label(const std::map<Uuid, std::string>* names, const Uuid& status_id) {
  // A null map and an id missing from the map end the same way, so list_issues passes null after a
  // failed status fetch and needs no second path.
  if (names) {
    auto it = names->find(status_id);
    if (it != names->end()) return it->second;
  }
  return status_id.to_string();
}

// Equal ignoring the case of ASCII letters only.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  // Bytes outside 'A' to 'Z' pass through unchanged, so a letter such as "Ä" in UTF-8 matches only
  // its own exact bytes.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

// ["Todo", "In \"Progress\""]
std::string quoted_status_names(const std::vector<ProjectStatus>& statuses) {
  std::string out = "[";
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : statuses[i].name) {
      // Just the quote and the backslash are escaped, so the name Say "hi" \o/ comes out as "Say
      // \"hi\" \\o/". Other characters, line breaks included, are copied as they are.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

// The visible status with the lowest sort order, the first of equals.
const ProjectStatus* default_status(const std::vector<ProjectStatus>& statuses) {
  // The result points into the caller's vector, which must outlive it. It stays null when the list
  // is empty or holds hidden statuses only.
  const ProjectStatus* best = nullptr;
  // The strict < lets the earlier of two equals stand: with orders 2, 1, 1 the second status wins,
  // and a hidden one with order 0 is passed over.
  for (const auto& status : statuses)
    if (!status.hidden && (!best || status.sort_order < best->sort_order)) best = &status;
  return best;
}

}  // namespace

// An id given in the call wins over the one from the workspace context. No request is made here,
// so callers that lack both fail before they reach the API.
std::expected<Uuid, ToolFailure> TaskServer::resolve_project_id(const std::optional<ToolUuid>& project_id) const {
  if (project_id) return project_id->value;
  // Both parts can be missing: there may be no context, or a context whose workspace has no
  // project.
  if (context_ && context_->project_id) return *context_->project_id;
  return std::unexpected(err("project_id is required (not available from workspace context)"));
}

// Passes a failure on and leaves its weight to the caller: create_issue and update_issue stop on
// it, while list_issues and build_issue_details go on with status ids.
awaitable<std::expected<std::vector<ProjectStatus>, ToolFailure>> TaskServer::fetch_project_statuses(
    Uuid project_id) const {
  auto op = send_request<remote_records::ListProjectStatusesResponse>(
      api_request("GET", "/api/remote/project-statuses?project_id=" + project_id.to_string()));
  auto reply = co_await std::move(op);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::move(reply->project_statuses);
}

// Has no failure result: when the statuses can't be read or lack this id, the status text is the
// id. The issue is taken by reference across an await, so the caller must keep it alive until the
// result is in; get_issue and update_issue hold it in a local variable.
awaitable<IssueDetails> TaskServer::build_issue_details(const Issue& issue) const {
  auto op = fetch_project_statuses(issue.project_id);
  auto statuses = co_await std::move(op);
  std::string status = issue.status_id.to_string();
  if (statuses) {
    // Hidden statuses count here too, and of two entries with the same id the first gives the
    // name.
    auto it = std::ranges::find(*statuses, issue.status_id, &ProjectStatus::id);
    if (it != statuses->end()) status = it->name;
  }
  co_return IssueDetails{issue.id,        issue.title,        issue.description, std::move(status),
                         issue.status_id, {issue.created_at}, {issue.updated_at}};
}

// Sends two requests in turn, issues and then statuses. The limit isn't part of the request; it is
// applied here to the full reply.
awaitable<mcp::CallOutcome> TaskServer::list_issues(McpListIssuesRequest params) const {
  auto project = resolve_project_id(params.project_id);
  if (!project) co_return std::move(project.error());
  auto issues_op = send_request<remote_records::ListIssuesResponse>(
      api_request("GET", "/api/remote/issues?project_id=" + project->to_string()));
  auto reply = co_await std::move(issues_op);
  if (!reply) co_return std::move(reply.error());
  // The clamp to 0 has to come before the cast, because -5 turned into std::size_t would be a huge
  // number and would list everything.
  const auto limit = static_cast<std::size_t>(std::max(0, params.limit.value_or(kDefaultIssueLimit)));
  // A limit above the number of issues is cut to that number, which keeps the index below in
  // range: 500 asked of 120 gives 120.
  const auto kept = std::min(limit, reply->issues.size());

  // Without statuses the issues still list, with status ids in place of names.
  auto statuses_op = fetch_project_statuses(*project);
  auto statuses = co_await std::move(statuses_op);
  std::map<Uuid, std::string> names;
  // try_emplace keeps the first name of a repeated id, the same choice that build_issue_details
  // makes with its search.
  if (statuses)
    for (const auto& status : *statuses) names.try_emplace(status.id, status.name);

  McpListIssuesResponse out;
  out.project_id = *project;
  for (std::size_t i = 0; i < kept; ++i) {
    const auto& issue = reply->issues[i];
    out.issues.push_back(IssueSummary{issue.id, issue.title, status_label(statuses ? &names : nullptr, issue.status_id),
                                      {issue.created_at}, {issue.updated_at}});
  }
  // This counts the issues returned after the limit, not those in the project.
  out.count = out.issues.size();
  co_return success(out);
}

// The issue has to be read first, since its project_id decides which statuses are fetched for the
// name.
awaitable<mcp::CallOutcome> TaskServer::get_issue(Uuid issue_id) const {
  auto op = send_request<Issue>(api_request("GET", issue_path(issue_id)));
  auto issue = co_await std::move(op);
  if (!issue) co_return std::move(issue.error());
  auto details_op = build_issue_details(*issue);
  // Awaited on its own line: GCC 12 miscompiles an await inside a braced temporary.
  IssueDetails details = co_await std::move(details_op);
  co_return success(McpIssueResponse{std::move(details)});
}

// The POST is the last step, so a missing project, unreadable statuses or a project without a
// visible status end the call before anything is created.
awaitable<mcp::CallOutcome> TaskServer::create_issue(McpCreateIssueRequest params) const {
  auto project = resolve_project_id(params.project_id);
  if (!project) co_return std::move(project.error());
  // A missing description stays missing. One that is given is moved out, expanded and put back, so
  // params.description must not be read between the move and the assignment.
  if (params.description) {
    auto expand_op = expand_tag_mentions(std::move(*params.description));
    std::string expanded = co_await std::move(expand_op);
    params.description = std::move(expanded);
  }
  auto statuses_op = fetch_project_statuses(*project);
  auto statuses = co_await std::move(statuses_op);
  if (!statuses) co_return std::move(statuses.error());
  // Points into *statuses, which lives in this coroutine until it ends, so it is still valid when
  // its id is copied into the body.
  const ProjectStatus* status = default_status(*statuses);
  if (!status) co_return err("No visible statuses found for project");

  remote_records::CreateIssueRequest body;
  body.project_id = *project;
  body.status_id = status->id;
  body.title = std::move(params.title);
  body.description = std::move(params.description);
  // A json value built by default is null, so the empty object is set explicitly and goes out as
  // {}.
  body.extension_metadata = nlohmann::ordered_json::object();
  auto create_op = send_request<remote_records::MutationResponse<Issue>>(
      api_request("POST", "/api/remote/issues", utils::json::to_json(body)));
  auto created = co_await std::move(create_op);
  if (!created) co_return std::move(created.error());
  co_return success(McpCreateIssueResponse{created->data.id});
}

// Reads the issue before anything else, even when no status is given. An unknown issue therefore
// fails before the PATCH, and the reply supplies the project whose statuses are searched.
awaitable<mcp::CallOutcome> TaskServer::update_issue(McpUpdateIssueRequest params) const {
  const Uuid issue_id = params.issue_id.value;
  auto current_op = send_request<Issue>(api_request("GET", issue_path(issue_id)));
  auto current = co_await std::move(current_op);
  if (!current) co_return std::move(current.error());

  remote_records::UpdateIssueRequest body;
  if (params.status) {
    auto statuses_op = fetch_project_statuses(current->project_id);
    auto statuses = co_await std::move(statuses_op);
    if (!statuses) co_return std::move(statuses.error());
    // Takes the first match in reply order and doesn't skip hidden statuses, so an issue can be
    // moved to one by name.
    auto it = std::ranges::find_if(
        *statuses, [&](const ProjectStatus& s) { return equals_ascii_case_insensitive(s.name, *params.status); });
    if (it == statuses->end())
      co_return err("Unknown status '" + *params.status + "'. Available statuses: " + quoted_status_names(*statuses));
    body.status_id = it->id;
  }
  if (params.description) {
    auto expand_op = expand_tag_mentions(std::move(*params.description));
    std::string expanded = co_await std::move(expand_op);
    body.description = std::move(expanded);
  }
  // A missing title, like a missing status or description, leaves its field unset. With none of
  // them given, the PATCH is still sent.
  body.title = std::move(params.title);

  auto patch_op = send_request<remote_records::MutationResponse<Issue>>(
      api_request("PATCH", issue_path(issue_id), utils::json::to_json(body)));
  auto updated = co_await std::move(patch_op);
  if (!updated) co_return std::move(updated.error());
  // The details come from the PATCH reply, not from the issue read at the start, so they show the
  // state after the change. This step can't turn a finished update into an error.
  auto details_op = build_issue_details(updated->data);
  IssueDetails details = co_await std::move(details_op);
  co_return success(McpIssueResponse{std::move(details)});
}

// The id in the result is the argument itself; the reply only decides between success and failure.
awaitable<mcp::CallOutcome> TaskServer::delete_issue(Uuid issue_id) const {
  auto op = send_request_empty(api_request("DELETE", issue_path(issue_id)));
  auto deleted = co_await std::move(op);
  if (!deleted) co_return std::move(deleted.error());
  co_return success(McpDeleteIssueResponse{issue_id});
}

}  // namespace zq::task_tool_server
