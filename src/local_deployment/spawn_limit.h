// The start of a run's child raced against a time limit. The spawn runs as
// a task of its own in its owner's group, so that a limit that runs out does
// not abandon a child the executor starts later: such a child is stopped,
// group and all, when it comes. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>

#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "services/attempts/container/container_error.h"
#include "utils/async/runtime.h"
#include "utils/async/task_group.h"

namespace zq::local_deployment {

using SpawnResult = std::expected<executors::SpawnedChild, executors::ExecutorError>;

// The spawn's child, its executor error, or after `limit` the error
// "Timeout: process took more than 30 seconds to start". The spawn is a task
// of `tasks` on `ex`, which a stop of the group does not interrupt (a child
// started half-way would be left to run): the group's end waits for it, and
// a child it brings after the caller gave up is stopped. `spawning` must own
// whatever it uses: it may outlive the call. A stopped group starts nothing:
// the answer is the error "The container service is shutting down".
boost::asio::awaitable<std::expected<executors::SpawnedChild, services::container::ContainerError>> spawn_within(
    boost::asio::awaitable<SpawnResult> spawning, std::chrono::milliseconds limit, const utils::Executor& ex,
    utils::TaskGroup& tasks);

}  // namespace zq::local_deployment
