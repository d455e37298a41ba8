// A container host for tests: workspace directories of real git worktrees
// under a temporary root, children spawned through the executors with their
// output pushed into a registered message store, their exit recorded, then
// the exit path of the real host (the chain's next run, finalization) and
// the store released. The operations tests do not exercise only record that
// they were called. Thread-safe like the real host; one per test.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/attempts/container/container_service.h"
#include "tests/support/container_host/ignored_entry_steps.h"

namespace zq::test {

using boost::asio::awaitable;

class TestContainerHost : public services::container::ContainerService {
 public:
  using ContainerError = services::container::ContainerError;
  template <class T>
  using ContainerResult = services::container::ContainerResult<T>;

  // Tests that do not look at entry steps get ones that drop every entry.
  TestContainerHost(db::DBService database, std::filesystem::path workspaces_root,
                    services::container::ContainerHooks hooks = hooks_ignoring_entries());
  ~TestContainerHost() override;

  awaitable<ContainerResult<std::string>> create(db::models::Workspace workspace) override;
  awaitable<ContainerResult<std::string>> ensure_container_exists(db::models::Workspace workspace) override;
  awaitable<ContainerResult<bool>> is_container_clean(db::models::Workspace) override;
  awaitable<ContainerResult<void>> start_execution_inner(db::models::Workspace workspace,
                                                         db::models::ExecutionProcess process,
                                                         executors::ExecutorAction action) override;
  awaitable<ContainerResult<void>> stop_execution(db::models::ExecutionProcess process,
                                                  db::models::ExecutionProcessStatus status) override;
  awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> stream_diff(db::models::Workspace, bool) override;
  awaitable<ContainerResult<void>> interrupt_for_send_now(utils::Uuid) override;
  awaitable<ContainerResult<void>> kill_all_running_processes() override;
  awaitable<ContainerResult<void>> cleanup_workspace(std::string, std::vector<db::models::Repo>) override;

  // The settings are the defaults but for an empty branch prefix at first;
  // set_config replaces them whole, the branch prefix with them.
  void set_branch_prefix(std::string prefix);
  void set_config(services::config::Config config) { shared_config()->replace(std::move(config)); }
  // Every run's commit language; "English" at first.
  void set_locale(std::string locale);
  // The names of the operations called that only record, in call order.
  std::vector<std::string> calls() const;
  // Completes once the process's log persistence task has ended (at once
  // when it has none).
  awaitable<void> wait_for_persistence(utils::Uuid id);

 private:
  void record(std::string call);
  std::string locale() const;

  std::filesystem::path root_;

  struct Run;
  // Waits for the child's end, records it, then runs the exit path.
  awaitable<void> monitor(std::shared_ptr<utils::Child> child, std::shared_ptr<utils::MsgStore> store,
                          std::shared_ptr<Run> run, utils::Uuid id);
  mutable std::mutex mutex_;  // guards what follows
  std::vector<std::string> calls_;
  std::string locale_ = "English";
  std::map<utils::Uuid, std::shared_ptr<Run>> runs_;
};

}  // namespace zq::test
