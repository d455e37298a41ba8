// A new piece of agent work: a task in the newest visible local project, its
// workspace and the chosen agent started in it, in one create-and-start
// request; then the new workspace is looked up and, when asked, linked to a
// remote issue. Nothing is undone when a later step fails.
#include <nlohmann/json.hpp>

#include "api_records/task_requests.h"
#include "db/models/project.h"
#include "db/models/task_from_title.h"
#include "db/models/workspace.h"
#include "task_tool_server/task_server.h"
#include "utils/text/text.h"

namespace zq::task_tool_server {

using api_records::CreateAndStartTaskRequest;
using WorkspaceRepoInput = api_records::RepoInput;

awaitable<mcp::CallOutcome> TaskServer::start_workspace_session(StartWorkspaceSessionRequest params) const {
  if (params.repos.empty()) co_return err("At least one repository must be specified.");
  const std::string_view executor_text = utils::trim_whitespace(params.executor);
  if (executor_text.empty()) co_return err("Executor must not be empty.");
  // "claude-code" and "Cursor" name agents too: "-" read as "_", ASCII letters upper-cased.
  const auto agent = executors::de_base_coding_agent_kebab(executor_text);
  if (!agent) co_return err("Unknown executor '" + std::string(executor_text) + "'.");
  executors::ExecutorProfileId profile = executors::ExecutorProfileId::for_agent(*agent);
  if (params.variant) {
    const std::string_view variant = utils::trim_whitespace(*params.variant);
    if (!variant.empty()) profile.variant = std::string(variant);
  }

  auto projects_op = send_request<std::vector<db::models::Project>>(api_request("GET", "/api/projects"));
  auto projects = co_await std::move(projects_op);
  if (!projects) co_return std::move(projects.error());
  if (projects->empty()) co_return err("No projects found. Create a project first.");

  CreateAndStartTaskRequest body;
  body.task = db::models::create_task_from_title_description(projects->front().id, std::move(params.title),
                                                             std::nullopt);
  body.executor_profile_id = std::move(profile);
  for (auto& repo : params.repos)
    body.repos.push_back(WorkspaceRepoInput{repo.repo_id.value, std::move(repo.base_branch)});
  auto task_op = send_request<db::models::TaskWithAttemptStatus>(
      api_request("POST", "/api/tasks/create-and-start", utils::json::to_json(body)));
  auto task = co_await std::move(task_op);
  if (!task) co_return std::move(task.error());

  auto workspaces_op = send_request<std::vector<db::models::Workspace>>(
      api_request("GET", "/api/task-attempts?task_id=" + task->id.to_string()));
  auto workspaces = co_await std::move(workspaces_op);
  if (!workspaces) co_return std::move(workspaces.error());
  if (workspaces->empty()) co_return err("Workspace was not created.");
  const Uuid workspace_id = workspaces->front().id;

  if (params.issue_id) {
    auto link_op = link_workspace_to_issue(workspace_id, params.issue_id->value);
    auto linked = co_await std::move(link_op);
    if (!linked) co_return std::move(linked.error());
  }
  co_return success(StartWorkspaceSessionResponse{workspace_id});
}

}  // namespace zq::task_tool_server
