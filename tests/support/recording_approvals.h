// An approval service for executor tests: answers in turn from a list of
// outcomes (approved once it runs out) and records what it was asked.
// `on_ask` (when set) runs before answering; with `wait_for_cancel` it answers
// only once the request's token fires, with the cancellation error.
// Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "executors/approvals/executor_approval_service.h"

namespace zq::test {

class RecordingApprovals final : public executors::ExecutorApprovalService {
 public:
  using Status = utils::ApprovalStatus;

  explicit RecordingApprovals(std::deque<Status> outcomes = {}, bool wait_for_cancel = false)
      : outcomes_(std::move(outcomes)), wait_for_cancel_(wait_for_cancel) {}

  boost::asio::awaitable<std::expected<Status, executors::ExecutorApprovalError>> request_tool_approval(
      std::string_view tool_name, nlohmann::ordered_json tool_input, std::string_view tool_call_id,
      utils::CancellationToken cancel) override {
    Status outcome{Status::Kind::approved, std::nullopt};
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(nlohmann::ordered_json{{"tool", tool_name}, {"input", tool_input}, {"id", tool_call_id}});
      if (!outcomes_.empty()) {
        outcome = outcomes_.front();
        outcomes_.pop_front();
      }
    }
    if (on_ask) {
      auto hook = on_ask();
      co_await std::move(hook);
    }
    if (wait_for_cancel_) {
      co_await cancel.cancelled();
      co_return std::unexpected(executors::ExecutorApprovalError::cancelled());
    }
    co_return outcome;
  }

  // {"tool", "input", "id"} of each request, in order.
  std::vector<nlohmann::ordered_json> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  std::function<boost::asio::awaitable<void>()> on_ask;

 private:
  std::mutex mutex_;
  std::deque<Status> outcomes_;
  const bool wait_for_cancel_;
  std::vector<nlohmann::ordered_json> asked_;
};

}  // namespace zq::test
