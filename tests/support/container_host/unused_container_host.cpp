/*
 * Supplies a ContainerService whose workspace and process operations defined here all answer with
 * an error built by one helper, which names the refused operation. The constructor gives the base
 * a database and a message store registry and configuration of its own, so hosts in different
 * tests do not share them. No operation here touches the database, the file system or a process.
 */
#include "tests/support/container_host/unused_container_host.h"

#include "tests/support/container_host/ignored_entry_steps.h"

namespace zq::test {

namespace {

// The argument is the subject of the sentence: "Stopping a process" gives "Stopping a process is
// not available without a container host".
ContainerError unused_host_refusal(std::string_view what) {
  return ContainerError::other(std::string(what) + " is not available without a container host");
}

}  // namespace

UnusedContainerHost::UnusedContainerHost(db::DBService database)
    : ContainerService({.db = std::move(database),
                        .msg_stores = std::make_shared<MsgStores>(),
                        .config = std::make_shared<services::config::SharedConfig>(services::config::Config{}),
                        .plan_hand_overs = nullptr},
                       hooks_ignoring_entries()) {}

awaitable<ContainerResult<std::string>> UnusedContainerHost::create(db::models::Workspace) {
  // The body is a coroutine, so the refusal reaches the caller as the awaited result, not as an
  // exception.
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

awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> UnusedContainerHost::stream_diff(db::models::Workspace,
                                                                                           bool) {
  // The refusal takes the place of the stream itself: the caller gets no stream to read, rather
  // than one whose first item is an error.
  co_return std::unexpected(unused_host_refusal("A live diff"));
}

awaitable<ContainerResult<void>> UnusedContainerHost::interrupt_for_send_now(utils::Uuid) {
  co_return std::unexpected(unused_host_refusal("Interrupting an agent"));
}

}  // namespace zq::test
