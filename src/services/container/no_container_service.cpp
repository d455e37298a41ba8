/*
 * Answers the host operations when there is no container host. Operations that need workspace
 * directories, child processes, commits or diffs return an error value naming what was asked for.
 * The lookups of a workspace's path, the locale and the branch prefix still succeed, from the
 * workspace record or from the settings held by this object.
 */
#include "services/container/no_container_service.h"

namespace zq::services::container {

namespace {

// `what` opens the sentence and must be singular: "Stopping a process" gives "Stopping a process
// is not available without a container host".
ContainerError unavailable(std::string_view what) {
  return ContainerError::other(std::string(what) + " is not available without a container host");
}

}  // namespace

// The settings are a default-constructed Config; no settings file is read here.
NoContainerService::NoContainerService(db::DBService database, ContainerHooks hooks)
    : ContainerService(std::move(hooks)), db_(std::move(database)), config_(config::Config{}) {}

awaitable<ContainerResult<std::string>> NoContainerService::create(db::models::Workspace) {
  co_return std::unexpected(unavailable("Creating a workspace directory"));
}

awaitable<ContainerResult<std::string>> NoContainerService::ensure_container_exists(db::models::Workspace) {
  co_return std::unexpected(unavailable("Restoring a workspace directory"));
}

awaitable<ContainerResult<bool>> NoContainerService::is_container_clean(db::models::Workspace) {
  co_return std::unexpected(unavailable("Checking a workspace for changes"));
}

awaitable<ContainerResult<void>> NoContainerService::start_execution_inner(db::models::Workspace,
                                                                           db::models::ExecutionProcess,
                                                                           executors::ExecutorAction) {
  co_return std::unexpected(unavailable("Starting a process"));
}

awaitable<ContainerResult<void>> NoContainerService::stop_execution(db::models::ExecutionProcess,
                                                                    db::models::ExecutionProcessStatus) {
  co_return std::unexpected(unavailable("Stopping a process"));
}

// An error rather than false, since false would tell the caller that there was nothing to commit.
awaitable<ContainerResult<bool>> NoContainerService::try_commit_changes(db::models::ExecutionContext) {
  co_return std::unexpected(unavailable("Committing a run's changes"));
}

awaitable<ContainerResult<void>> NoContainerService::copy_project_files(std::filesystem::path, std::filesystem::path,
                                                                        std::string) {
  co_return std::unexpected(unavailable("Copying project files"));
}

awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> NoContainerService::stream_diff(db::models::Workspace,
                                                                                           bool) {
  co_return std::unexpected(unavailable("A live diff"));
}

awaitable<ContainerResult<void>> NoContainerService::interrupt_for_send_now(utils::Uuid) {
  co_return std::unexpected(unavailable("Interrupting an agent"));
}

// Test the result for empty before joining to it: an empty path joined with "src" is just "src",
// which resolves against the server process's own working directory.
std::filesystem::path NoContainerService::workspace_to_current_dir(const db::models::Workspace& workspace) const {
  return workspace.container_ref ? std::filesystem::path(*workspace.container_ref) : std::filesystem::path();
}

awaitable<std::string> NoContainerService::effective_locale() {
  // The string is built inside the callback, under the read lock, so the result does not depend on
  // the record once the lock is released.
  co_return std::string(config_.read([](const config::Config& c) { return std::string(c.effective_commit_language()); }));
}

// The lambda's deduced return type is a value, so the prefix is copied out while the lock is held.
awaitable<std::string> NoContainerService::git_branch_prefix() {
  co_return config_.read([](const config::Config& c) { return c.git_branch_prefix; });
}

}  // namespace zq::services::container
