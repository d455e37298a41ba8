// One repository of a workspace to be created: which repository and the branch
// the workspace targets. The same entry is sent to start a task, kept by the
// schedules and held by a draft workspace. Plain value.
#pragma once

#include <boost/describe.hpp>

#include <string>

#include "utils/values/uuid.h"

namespace zq::db::models {

struct WorkspaceRepoInput {
  utils::Uuid repo_id;
  std::string target_branch;

  bool operator==(const WorkspaceRepoInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorkspaceRepoInput, (), (repo_id, target_branch))

}  // namespace zq::db::models
