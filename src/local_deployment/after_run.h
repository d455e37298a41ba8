// AfterRun: what the exit monitor hands a run to once its outcome is
// recorded and its context loaded: the completion hook and interaction log,
// the turn's summary, the commit and the chain's next action, the queued
// follow-up or the task's finalization, analytics and workspace sync, and the
// repositories' heads after the run. One instance serves every monitor at
// once; implementations must be thread-safe. AfterRunStages is the one the
// application uses.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "db/models/execution_process.h"
#include "local_deployment/run_outcome.h"
#include "utils/values/uuid.h"

namespace zq::local_deployment {

class LocalContainerService;

class AfterRun {
 public:
  virtual ~AfterRun() = default;
  // `context` is absent when it could not be loaded; then only the heads
  // after the run are left to record, and they load the context again.
  virtual boost::asio::awaitable<void> run(LocalContainerService& service, utils::Uuid execution_process_id,
                                           RunOutcome outcome, std::optional<db::models::ExecutionContext> context) = 0;
};

}  // namespace zq::local_deployment
