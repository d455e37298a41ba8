// A container host for tests whose routes and services need one but never
// use a workspace: it keeps the state the provided operations read (the
// database, an empty store registry, default settings); operations that would
// need a workspace directory or a child process fail with a clear error, and
// the removal of a workspace directory does nothing. Thread-safe.
#pragma once

#include "git/service/git_service.h"
#include "services/attempts/container/container_service.h"

namespace zq::test {

using namespace services::container;
using boost::asio::awaitable;

class UnusedContainerHost : public ContainerService {
 public:
  explicit UnusedContainerHost(db::DBService database);

  const db::DBService& db() const override { return db_; }
  std::shared_ptr<MsgStores> msg_stores() const override { return stores_; }
  const services::config::SharedConfig& config() const override { return config_; }
  const git::GitService& git() const override { return git_; }

  awaitable<ContainerResult<std::string>> create(db::models::Workspace) override;
  awaitable<ContainerResult<std::string>> ensure_container_exists(db::models::Workspace) override;
  awaitable<ContainerResult<bool>> is_container_clean(db::models::Workspace) override;
  awaitable<ContainerResult<void>> start_execution_inner(db::models::Workspace, db::models::ExecutionProcess,
                                                         executors::ExecutorAction) override;
  awaitable<ContainerResult<void>> stop_execution(db::models::ExecutionProcess,
                                                  db::models::ExecutionProcessStatus) override;
  awaitable<ContainerResult<bool>> try_commit_changes(db::models::ExecutionContext) override;
  awaitable<ContainerResult<void>> copy_project_files(std::filesystem::path, std::filesystem::path,
                                                      std::string) override;
  awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> stream_diff(db::models::Workspace, bool) override;
  awaitable<ContainerResult<void>> interrupt_for_send_now(utils::Uuid) override;
  awaitable<void> store_db_stream_handle(utils::Uuid, utils::TaskHandle) override { co_return; }
  std::filesystem::path workspace_to_current_dir(const db::models::Workspace& workspace) const override;
  awaitable<ContainerResult<void>> kill_all_running_processes() override { co_return ContainerResult<void>{}; }
  awaitable<std::string> effective_locale() override;
  awaitable<std::string> git_branch_prefix() override;
  awaitable<ContainerResult<void>> cleanup_workspace(std::string, std::vector<db::models::Repo>) override {
    co_return ContainerResult<void>{};
  }

 private:
  db::DBService db_;
  std::shared_ptr<MsgStores> stores_ = std::make_shared<MsgStores>();
  services::config::SharedConfig config_;
  git::GitService git_;
};

}  // namespace zq::test
