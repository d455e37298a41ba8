#include "local_deployment/local_container_service.h"

#include <system_error>

#include "db/models/workspace_repo.h"
#include "utils/async/runtime.h"

namespace zq::local_deployment {

namespace fs = std::filesystem;
using services::container::ContainerError;
using services::container::ContainerResult;

LocalContainerService::LocalContainerService(Inputs inputs, utils::Executor executor)
    : ContainerService({.db = std::move(inputs.db),
                        .msg_stores = std::move(inputs.msg_stores),
                        .config = std::move(inputs.config),
                        .plan_hand_overs = std::make_shared<executors::agents::codex::PlanHandOvers>()},
                       std::move(inputs.hooks)),
      executor_(std::move(executor)),
      image_service_(std::move(inputs.image_service)),
      analytics_(std::move(inputs.analytics)),
      approvals_(std::move(inputs.approvals)),
      queued_message_service_(std::move(inputs.queued_message_service)),
      notification_service_(std::move(inputs.notifications)),
      remote_client_(std::move(inputs.remote_client)),
      after_run_(std::move(inputs.after_run)),
      assistant_bootstrap_(std::move(inputs.assistant_bootstrap)),
      timing_(inputs.timing) {}

std::shared_ptr<LocalContainerService> LocalContainerService::build(Inputs inputs, const utils::Executor& executor) {
  auto service = std::make_shared<LocalContainerService>(std::move(inputs), executor);
  service->spawn_workspace_cleanup(executor);
  return service;
}

awaitable<ContainerResult<bool>> LocalContainerService::is_container_clean(db::models::Workspace workspace) {
  if (!workspace.container_ref) co_return true;
  const fs::path dir = *workspace.container_ref;
  auto check = utils::run_blocking([&]() -> ContainerResult<bool> {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return true;
    auto repos = db::models::WorkspaceRepo::find_active_repos_for_workspace(db().pool(), workspace.id);
    if (!repos) return std::unexpected(ContainerError(repos.error()));
    for (const auto& repo : *repos) {
      const auto worktree = dir / repo.name;
      if (!fs::exists(worktree, ec)) continue;
      auto clean = git().is_worktree_clean(worktree);
      if (!clean) return std::unexpected(ContainerError(clean.error()));
      if (!*clean) return false;
    }
    return true;
  });
  co_return co_await std::move(check);
}

awaitable<std::string> LocalContainerService::effective_locale() {
  co_return config().read([](const services::config::Config& c) { return std::string(c.effective_commit_language()); });
}

}  // namespace zq::local_deployment
