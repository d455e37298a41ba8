// A container host for tests whose routes and services need one but never
// use a workspace: it keeps the state the provided operations read (the
// database, an empty store registry, default settings); operations that would
// need a workspace directory or a child process fail with a clear error, and
// the removal of a workspace directory does nothing. Thread-safe.
#pragma once

#include "services/attempts/container/container_service.h"

namespace zq::test {

using namespace services::container;
using boost::asio::awaitable;

class UnusedContainerHost : public ContainerService {
 public:
  explicit UnusedContainerHost(db::DBService database);

  awaitable<ContainerResult<std::string>> create(db::models::Workspace) override;
  awaitable<ContainerResult<std::string>> ensure_container_exists(db::models::Workspace) override;
  awaitable<ContainerResult<bool>> is_container_clean(db::models::Workspace) override;
  awaitable<ContainerResult<void>> start_execution_inner(db::models::Workspace, db::models::ExecutionProcess,
                                                         executors::ExecutorAction) override;
  awaitable<ContainerResult<void>> stop_execution(db::models::ExecutionProcess,
                                                  db::models::ExecutionProcessStatus) override;
  awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> stream_diff(db::models::Workspace, bool) override;
  awaitable<ContainerResult<void>> interrupt_for_send_now(utils::Uuid) override;
  awaitable<ContainerResult<void>> kill_all_running_processes() override { co_return ContainerResult<void>{}; }
  awaitable<ContainerResult<void>> cleanup_workspace(std::string, std::vector<db::models::Repo>) override {
    co_return ContainerResult<void>{};
  }
};

}  // namespace zq::test
