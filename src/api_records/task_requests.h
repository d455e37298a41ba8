// The request records of the local API that both programs speak: the backend
// reads them, the task tool server writes them (the create-and-start body of
// /api/tasks and the link body of /api/task-attempts). Read by the record
// layer before a handler runs: unknown keys skipped, a repeated or missing
// required key refused, and a body object also accepted as the positional
// array of its fields. Plain values.
#pragma once

#include <boost/describe.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "db/models/task.h"
#include "records/profile_id.h"
#include "utils/values/uuid.h"

namespace zq::api_records {

// One repository of a new attempt and the branch its work starts from.
struct RepoInput {
  utils::Uuid repo_id;
  std::string target_branch;
  bool operator==(const RepoInput&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "RepoInput";
};
BOOST_DESCRIBE_STRUCT(RepoInput, (), (repo_id, target_branch))

// POST /api/tasks/create-and-start: a new task and its first attempt at once.
struct CreateAndStartTaskRequest {
  db::models::CreateTask task;
  executors::ExecutorProfileId executor_profile_id;
  std::vector<RepoInput> repos;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CreateAndStartTaskRequest, (), (task, executor_profile_id, repos))

struct LinkWorkspaceRequest {
  utils::Uuid project_id;  // ids of the shared API
  utils::Uuid issue_id;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(LinkWorkspaceRequest, (), (project_id, issue_id))

}  // namespace zq::api_records
