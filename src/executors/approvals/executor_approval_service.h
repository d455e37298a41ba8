// How an executor asks the user to approve one tool call and waits for the
// answer. Implementations are shared through shared_ptr by every run that
// uses them and must be safe for concurrent calls from any thread; several
// requests on one service may be outstanding at once. The no-op service here
// approves everything; the registry-backed one belongs to the orchestration.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string_view>

#include "executors/approvals/executor_approval_error.h"
#include "utils/async/cancellation_token.h"
#include "utils/values/approvals.h"

namespace zq::executors {

class ExecutorApprovalService {
 public:
  virtual ~ExecutorApprovalService() = default;

  // One call, one answer. `tool_call_id` matches the ToolCallMetadata of the
  // tool-use entry the executor logged for the same call; the caller may keep
  // a copy of `cancel` to withdraw the request.
  virtual boost::asio::awaitable<std::expected<utils::ApprovalStatus, ExecutorApprovalError>> request_tool_approval(
      std::string_view tool_name, nlohmann::ordered_json tool_input, std::string_view tool_call_id,
      utils::CancellationToken cancel) = 0;
};

class NoopExecutorApprovalService final : public ExecutorApprovalService {
 public:
  boost::asio::awaitable<std::expected<utils::ApprovalStatus, ExecutorApprovalError>> request_tool_approval(
      std::string_view tool_name, nlohmann::ordered_json tool_input, std::string_view tool_call_id,
      utils::CancellationToken cancel) override;
};

}  // namespace zq::executors
