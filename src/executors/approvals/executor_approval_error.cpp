/*
 * Turns each failure kind into its display text; only RequestFailed adds the stored text.
 */
#include "executors/approvals/executor_approval_error.h"

namespace zq::executors {

std::string ExecutorApprovalError::to_string() const {
  switch (kind) {
    case Kind::SessionNotRegistered: return "executor approval session not registered";
    case Kind::RequestFailed: return "executor approval request failed: " + text;
    case Kind::ServiceUnavailable: return "executor approval service unavailable";
    case Kind::Cancelled: return "executor approval request cancelled";
  }
  // Reached only if kind holds a value outside the enumerators.
  return {};
}

}  // namespace zq::executors
