/*
 * Small operations of the container service that answer from its own state, and the default way to
 * activate a repository, which a host may override.
 */
#include "services/attempts/container/container_service.h"

#include <spdlog/spdlog.h>

#include "utils/async/runtime.h"

namespace zq::services::container {

using db::models::Workspace;

awaitable<workspace_manager::WorkspaceResult<void>> ContainerService::activate_repo(
    std::filesystem::path workspace_dir, db::models::Repo repo, Workspace workspace,
    db::models::WorkspaceRepo workspace_repo) {
  // The parameters are taken by value and live in this coroutine's frame, so the branch names
  // outlast the awaited work.
  auto op = workspace_manager::WorkspaceManager::activate_repo(std::move(workspace_dir), std::move(repo),
                                                               workspace.branch, workspace_repo.target_branch);
  co_return co_await std::move(op);
}

std::filesystem::path ContainerService::workspace_to_current_dir(const Workspace& workspace) const {
  // Check for the empty path before appending to it: joined with "alpha" it gives the relative
  // path "alpha".
  return workspace.container_ref ? std::filesystem::path(*workspace.container_ref) : std::filesystem::path();
}

awaitable<void> ContainerService::store_db_stream_handle(utils::Uuid execution_process_id, utils::TaskHandle handle) {
  db_stream_handles_.insert(execution_process_id, std::move(handle));
  co_return;
}

awaitable<std::string> ContainerService::git_branch_prefix() const {
  // The lambda returns by value, so the prefix is copied out and nothing refers to the settings
  // after the read.
  co_return config().read([](const config::Config& c) { return c.git_branch_prefix; });
}

std::shared_ptr<utils::MsgStore> ContainerService::get_msg_store_by_id(const utils::Uuid& execution_process_id) const {
  return msg_stores()->get(execution_process_id);
}

}  // namespace zq::services::container
