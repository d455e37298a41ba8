#include "tests/support/container_host/unused_container_host.h"

#include "tests/support/container_host/ignored_entry_steps.h"

namespace zq::test {

namespace {

ContainerError unused_host_refusal(std::string_view what) {
  return ContainerError::other(std::string(what) + " is not available without a container host");
}

}  // namespace

UnusedContainerHost::UnusedContainerHost(db::DBService database)
    : ContainerService(hooks_ignoring_entries()),
      db_(std::move(database)),
      config_(services::config::Config{}) {}

awaitable<ContainerResult<std::string>> UnusedContainerHost::create(db::models::Workspace) {
  co_return std::unexpected(unused_host_refusal("Creating a workspace directory"));
}

awaitable<ContainerResult<std::string>> UnusedContainerHost::ensure_container_exists(db::models::Workspace) {
  co_return std::unexpected(unused_host_refusal("Restoring a workspace directory"));
}

awaitable<ContainerResult<bool>> UnusedContainerHost::is_container_clean(db::models::Workspace) {
  co_return std::unexpected(unused_host_refusal("Checking a workspace for changes"));
}

awaitable<ContainerResult<void>> UnusedContainerHost::start_execution_inner(db::models::Workspace,
                                                                           db::models::ExecutionProcess,
                                                                           executors::ExecutorAction) {
  co_return std::unexpected(unused_host_refusal("Starting a process"));
}

awaitable<ContainerResult<void>> UnusedContainerHost::stop_execution(db::models::ExecutionProcess,
                                                                    db::models::ExecutionProcessStatus) {
  co_return std::unexpected(unused_host_refusal("Stopping a process"));
}

awaitable<ContainerResult<bool>> UnusedContainerHost::try_commit_changes(db::models::ExecutionContext) {
  co_return std::unexpected(unused_host_refusal("Committing a run's changes"));
}

awaitable<ContainerResult<void>> UnusedContainerHost::copy_project_files(std::filesystem::path, std::filesystem::path,
                                                                        std::string) {
  co_return std::unexpected(unused_host_refusal("Copying project files"));
}

awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> UnusedContainerHost::stream_diff(db::models::Workspace,
                                                                                           bool) {
  co_return std::unexpected(unused_host_refusal("A live diff"));
}

awaitable<ContainerResult<void>> UnusedContainerHost::interrupt_for_send_now(utils::Uuid) {
  co_return std::unexpected(unused_host_refusal("Interrupting an agent"));
}

std::filesystem::path UnusedContainerHost::workspace_to_current_dir(const db::models::Workspace& workspace) const {
  return workspace.container_ref ? std::filesystem::path(*workspace.container_ref) : std::filesystem::path();
}

awaitable<std::string> UnusedContainerHost::effective_locale() {
  co_return std::string(config_.read([](const services::config::Config& c) { return std::string(c.effective_commit_language()); }));
}

awaitable<std::string> UnusedContainerHost::git_branch_prefix() {
  co_return config_.read([](const services::config::Config& c) { return c.git_branch_prefix; });
}

}  // namespace zq::test
