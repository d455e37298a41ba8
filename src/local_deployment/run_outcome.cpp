#include "local_deployment/run_outcome.h"

namespace zq::local_deployment {

using db::models::ExecutionProcessStatus;

RunOutcome outcome_from_wait_status(int raw) {
  if (raw == 0) return {ExecutionProcessStatus::completed, 0, std::nullopt};
  if ((raw & 0x7f) != 0) return {ExecutionProcessStatus::failed, -1, std::nullopt};
  return {ExecutionProcessStatus::failed, (raw >> 8) & 0xff, std::nullopt};
}

std::optional<int> wait_status_of(const utils::ExitStatus& status) {
  if (status.signal) return *status.signal & 0x7f;
  if (status.code) return (*status.code & 0xff) << 8;
  return std::nullopt;
}

int wait_status_of(std::optional<executors::ExecutorExitResult> report) {
  return report == executors::ExecutorExitResult::Success ? 0 : 256;
}

}  // namespace zq::local_deployment
