// Bodies of the local API's task-attempt routes that the task tools send:
// create a task and start an agent on it, link a workspace to a remote issue.
// Plain values.
#pragma once

#include <string>
#include <vector>

#include "db/models/task.h"
#include "db/models/workspace_repo_input.h"
#include "executors/profile_id.h"
#include "utils/json/record.h"
#include "utils/uuid.h"

namespace zq::task_tool_server {

using WorkspaceRepoInput = db::models::WorkspaceRepoInput;

struct CreateAndStartTaskRequest {
  db::models::CreateTask task;
  executors::ExecutorProfileId executor_profile_id;
  std::vector<WorkspaceRepoInput> repos;
};
BOOST_DESCRIBE_STRUCT(CreateAndStartTaskRequest, (), (task, executor_profile_id, repos))

struct LinkWorkspaceRequest {
  utils::Uuid project_id;
  utils::Uuid issue_id;
};
BOOST_DESCRIBE_STRUCT(LinkWorkspaceRequest, (), (project_id, issue_id))

}  // namespace zq::task_tool_server
