// The repositories of a workspace: per repository the target branch and the
// state of its checkout, and the joined views the orchestration reads.
// Stateless; the queries run on the shared pool from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/repo.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

// A real git worktree ("active"), or a link to the source repository with no
// worktree yet ("reference").
enum class WorktreeStatus { reference, active };
BOOST_DESCRIBE_ENUM(WorktreeStatus, reference, active)

// Exactly "reference" is a reference; any other text is active.
WorktreeStatus worktree_status_from_text(std::string_view text);

struct CreateWorkspaceRepo {
  utils::Uuid repo_id;
  std::string target_branch;
  std::optional<std::string> worktree_status;  // absent: "active"
};

// A repository of a workspace with the workspace's target branch and checkout
// state for it; its JSON form is the repository's keys followed by these two.
struct RepoWithTargetBranch : Repo {
  std::string target_branch;
  std::string worktree_status;
  bool operator==(const RepoWithTargetBranch&) const = default;
};
BOOST_DESCRIBE_STRUCT(RepoWithTargetBranch, (Repo), (target_branch, worktree_status))

struct RepoWithCopyFiles {
  utils::Uuid id;
  std::string path;  // the source repository
  std::string name;  // its directory inside the workspace directory
  std::optional<std::string> copy_files;
  bool operator==(const RepoWithCopyFiles&) const = default;
};
BOOST_DESCRIBE_STRUCT(RepoWithCopyFiles, (), (id, path, name, copy_files))

struct WorkspaceRepo {
  utils::Uuid id;
  utils::Uuid workspace_id;
  utils::Uuid repo_id;
  std::string target_branch;
  std::string worktree_status;  // the text of a WorktreeStatus
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  bool operator==(const WorkspaceRepo&) const = default;

  // One row per item, in one transaction: all of them or none.
  static std::expected<std::vector<WorkspaceRepo>, DbError> create_many(const Pool& pool,
                                                                        const utils::Uuid& workspace_id,
                                                                        const std::vector<CreateWorkspaceRepo>& items);
  // The same inside the caller's transaction, which the caller commits.
  static std::expected<std::vector<WorkspaceRepo>, DbError> create_many(Transaction& tx,
                                                                        const utils::Uuid& workspace_id,
                                                                        const std::vector<CreateWorkspaceRepo>& items);
  static std::expected<std::vector<WorkspaceRepo>, DbError> find_by_workspace_id(Executor ex,
                                                                                 const utils::Uuid& workspace_id);
  static std::expected<std::optional<WorkspaceRepo>, DbError> find_by_workspace_and_repo_id(
      Executor ex, const utils::Uuid& workspace_id, const utils::Uuid& repo_id);
  // The workspace's repositories by display name (byte order).
  static std::expected<std::vector<Repo>, DbError> find_repos_for_workspace(Executor ex,
                                                                            const utils::Uuid& workspace_id);
  // Only those with a real worktree.
  static std::expected<std::vector<Repo>, DbError> find_active_repos_for_workspace(Executor ex,
                                                                                   const utils::Uuid& workspace_id);
  static std::expected<std::vector<RepoWithTargetBranch>, DbError> find_repos_with_target_branch_for_workspace(
      Executor ex, const utils::Uuid& workspace_id);
  // Every repository any workspace of the task uses, once, by display name.
  static std::expected<std::vector<Repo>, DbError> find_unique_repos_for_task(Executor ex, const utils::Uuid& task_id);
  static std::expected<std::vector<RepoWithCopyFiles>, DbError> find_repos_with_copy_files(
      Executor ex, const utils::Uuid& workspace_id);
  static std::expected<void, DbError> update_target_branch(Executor ex, const utils::Uuid& workspace_id,
                                                           const utils::Uuid& repo_id, std::string_view branch);
  // Retargets the workspaces of the tasks created from this workspace that
  // targeted its old branch; returns how many rows changed.
  static std::expected<std::int64_t, DbError> update_target_branch_for_child_workspaces(Executor ex,
                                                                                        const utils::Uuid& workspace_id,
                                                                                        std::string_view old_branch,
                                                                                        std::string_view new_branch);
  static std::expected<void, DbError> update_worktree_status(Executor ex, const utils::Uuid& workspace_id,
                                                             const utils::Uuid& repo_id, WorktreeStatus status);
  // The directory of the most recently updated unarchived workspace that has
  // an active worktree of the repository.
  static std::expected<std::optional<std::string>, DbError> find_active_container_ref_for_repo(
      Executor ex, const utils::Uuid& repo_id);
};
BOOST_DESCRIBE_STRUCT(WorkspaceRepo, (),
                      (id, workspace_id, repo_id, target_branch, worktree_status, created_at, updated_at))

}  // namespace zq::db::models
