// A new task and workspace made from a GitHub pull request: the task and its
// workspace recorded, the worktree checked out at the pull request's head by
// gh, the pull request recorded as the workspace's merge and, when asked, the
// repositories' set-up scripts started. A failed checkout takes back what it
// made. Stateless; safe from any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "db/error.h"
#include "db/models/repo.h"
#include "db/models/session.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "db/pool.h"
#include "git/service/git_service.h"
#include "services/attempts/container/container_service.h"
#include "utils/async/task_group.h"
#include "utils/values/uuid.h"

namespace zq::services::pr_workspace {

// Which pull request, and what to make of it. The branch names and the
// address are the caller's to check first: they reach git and gh.
struct PullRequestCheckout {
  utils::Uuid repo_id;
  std::int64_t pr_number = 0;
  std::string pr_title;
  std::string pr_url;
  std::string head_branch;
  std::string base_branch;
  bool run_setup = false;
  std::optional<std::string> remote_name;  // absent: the repository's default remote
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(PullRequestCheckout, (),
                      (repo_id, pr_number, pr_title, pr_url, head_branch, base_branch, run_setup, remote_name))

struct PrWorkspace {
  db::models::Task task;
  db::models::Workspace workspace;  // on the head branch
  utils::Uuid project_id;
};

// The repository belongs to no project.
struct NotInProject {};
// gh could not read the repository or check the pull request out.
struct BranchFetchFailed {
  std::string message;
};
struct PrWorkspaceError
    : std::variant<NotInProject, BranchFetchFailed, db::DbError, db::models::RepoError, db::models::WorkspaceError,
                   db::models::SessionError, container::ContainerError, git::GitServiceError> {
  using variant::variant;
};

// Cleaning up after a failed checkout goes on in `background`. Keep `pool`
// alive until it returns.
boost::asio::awaitable<std::expected<PrWorkspace, PrWorkspaceError>> create_workspace_from_pr(
    const db::Pool& pool, std::shared_ptr<container::ContainerService> containers,
    std::shared_ptr<utils::TaskGroup> background, PullRequestCheckout pr);

}  // namespace zq::services::pr_workspace
