// The start of one execution process for a caller that has just made sure of
// the workspace directory itself, under the workspace's start lock (the
// follow-up route): all that ContainerService::start_execution does, but the
// directory is not made sure of a second time. Thread-safety as the service's.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "executors/actions/executor_action.h"
#include "services/attempts/container/container_error.h"

namespace zq::services::container {

class ContainerService;

// `container_ref` is ensure_container_exists's answer for `workspace`.
boost::asio::awaitable<ContainerResult<db::models::ExecutionProcess>> start_execution_in_container(
    ContainerService& service, db::models::Workspace workspace, std::string container_ref,
    db::models::Session session, executors::ExecutorAction action, db::models::ExecutionProcessRunReason run_reason);

}  // namespace zq::services::container
