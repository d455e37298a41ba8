// What the attempt routes that act on one repository of a workspace share:
// finding the repository (through the workspace's link to it, or by id
// alone) and its worktree inside the workspace directory. The lookups block
// (call them on the blocking pool); the worktree is made on the runtime.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <utility>

#include "db/models/merge.h"
#include "db/models/repo.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "git/service/git_service.h"
#include "server/app_state.h"
#include "server/error/api_error.h"

namespace zq::server::routes::task_attempts {

// The git operations of these routes; the service holds no state.
inline const git::GitService kGit;

// The workspace's link to the repository and the repository; either missing
// is "Repository not found.".
std::expected<std::pair<db::models::WorkspaceRepo, db::models::Repo>, ApiError> find_workspace_repo(
    const db::Pool& pool, const utils::Uuid& workspace_id, const utils::Uuid& repo_id);
std::expected<db::models::Repo, ApiError> find_repo(const db::Pool& pool, const utils::Uuid& repo_id);

// Whether one of the merge records is a pull request that is still open.
bool has_open_pull_request(const std::vector<db::models::Merge>& merges);

// The repository's worktree: the workspace directory, made again where
// missing, joined with the repository's name.
boost::asio::awaitable<std::expected<std::filesystem::path, ApiError>> ensure_worktree(
    const AppState& state, db::models::Workspace workspace, std::string repo_name);

}  // namespace zq::server::routes::task_attempts
