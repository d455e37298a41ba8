// How a run ended, as the exit monitor records it, from the operating
// system's wait status or from the executor's own report. Plain values and
// pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/models/execution_process.h"
#include "executors/spawned_child.h"
#include "utils/process/process.h"

namespace zq::local_deployment {

struct RunOutcome {
  db::models::ExecutionProcessStatus status = db::models::ExecutionProcessStatus::failed;
  std::optional<std::int64_t> exit_code;  // absent when the exit could not be read
  std::optional<std::string> error_type;  // the failure's class, when one matched
  // Completed with exit code 0.
  bool success() const { return status == db::models::ExecutionProcessStatus::completed && exit_code == 0; }
  bool operator==(const RunOutcome&) const = default;
};

// A POSIX wait status: 0 is success; a signal in the low seven bits ends the
// run failed with exit code -1; otherwise bits 8 to 15 are the exit code.
RunOutcome outcome_from_wait_status(int raw);

// The wait status of an exit, or nothing when it could not be read (the
// process was reaped elsewhere).
std::optional<int> wait_status_of(const utils::ExitStatus& status);

// The executor's report as a wait status: success 0, failure 256. A channel
// closed without a report ends the run as a failure does: the executor gave
// up without saying how the turn went.
int wait_status_of(std::optional<executors::ExecutorExitResult> report);

}  // namespace zq::local_deployment
