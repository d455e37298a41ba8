/*
 * Approves each request without waiting; no parameter is read, so a token that is already
 * cancelled still yields an approval and not a Cancelled error.
 */
#include "executors/approvals/executor_approval_service.h"

#include <nlohmann/json.hpp>

namespace zq::executors {

boost::asio::awaitable<std::expected<utils::ApprovalStatus, ExecutorApprovalError>>
NoopExecutorApprovalService::request_tool_approval(std::string_view, nlohmann::ordered_json,
                                                   std::string_view, utils::CancellationToken) {
  co_return utils::ApprovalStatus{utils::ApprovalStatus::Kind::approved, {}};
}

}  // namespace zq::executors
