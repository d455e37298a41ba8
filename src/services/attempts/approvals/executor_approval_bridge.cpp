/*
 * Turns an executor's tool call into a decision by the user. One coroutine moves the task to
 * review, registers the approval, sends the notification and then waits for the approval's end or
 * the executor's withdrawal, awaiting each step before the next. Only a failed registration stops
 * it early; a time-out comes back as an ordinary status, not as an error.
 */
#include "services/attempts/approvals/executor_approval_bridge.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/execution_process.h"
#include "services/app/notification/texts.h"
#include "utils/async/runtime.h"

namespace zq::services::approvals {

using executors::ExecutorApprovalError;
using utils::ApprovalStatus;

std::shared_ptr<ExecutorApprovalBridge> ExecutorApprovalBridge::create(
    Approvals approvals, db::DBService db, std::shared_ptr<const config::SharedConfig> config,
    std::shared_ptr<notification::Notifier> notifier, utils::Uuid execution_process_id) {
  return std::make_shared<ExecutorApprovalBridge>(std::move(approvals), std::move(db), std::move(config),
                                                  std::move(notifier), execution_process_id);
}

ExecutorApprovalBridge::ExecutorApprovalBridge(Approvals approvals, db::DBService db,
                                               std::shared_ptr<const config::SharedConfig> config,
                                               std::shared_ptr<notification::Notifier> notifier,
                                               utils::Uuid execution_process_id)
    : approvals_(std::move(approvals)),
      db_(std::move(db)),
      config_(std::move(config)),
      notifier_(std::move(notifier)),
      execution_process_id_(execution_process_id) {}

// The coroutine uses the members after it has been suspended, so the caller must keep the bridge
// alive until it ends.
awaitable<std::expected<ApprovalStatus, ExecutorApprovalError>> ExecutorApprovalBridge::request_tool_approval(
    std::string_view tool_name_view, nlohmann::ordered_json tool_input, std::string_view tool_call_id_view,
    utils::CancellationToken cancel) {
  // Copied before the first wait, since the caller's text may be gone later. An awaitable starts
  // only when awaited, so the text must last until then.
  std::string tool_name(tool_name_view);
  std::string tool_call_id(tool_call_id_view);

  auto reviewing = ensure_task_in_review(db_, execution_process_id_);
  co_await std::move(reviewing);

  auto request = utils::ApprovalRequest::from_create(
      {tool_name, tool_call_id, std::make_shared<const nlohmann::ordered_json>(std::move(tool_input))},
      execution_process_id_);
  auto creating = approvals_.create_with_waiter(std::move(request));
  auto created = co_await std::move(creating);
  // A missing store or tool-use entry is no error here: the waiter is then already timed out, and
  // the user is still notified.
  if (!created) co_return std::unexpected(ExecutorApprovalError::request_failed(created.error().to_string()));
  const auto& approval = created->first;
  const auto& waiter = created->second;

  const auto& pool = db_.pool();
  const auto process_id = execution_process_id_;
  // The database read blocks, so it runs off the coroutine's thread. If it fails, the notification
  // names an unknown task and the request goes on.
  auto naming = utils::run_blocking([&pool, process_id] {
    auto context = db::models::ExecutionProcess::load_context(pool, process_id);
    return context ? context->task.title : std::string("Unknown task");
  });
  const std::string task_name = co_await std::move(naming);
  const auto locale = config_->read([](const config::Config& c) { return notification::notification_locale(c); });
  auto notifying = notifier_->notify(std::string(notification::i18n::approval_needed(locale)) + ": " + task_name,
                                     notification::i18n::tool_requires_approval(locale, tool_name));
  co_await std::move(notifying);

  // A withdrawal that came while the request was being registered still wins.
  using namespace boost::asio::experimental::awaitable_operators;
  // The first to finish cancels the other; index 0 is the withdrawal, index 1 the approval's
  // status.
  auto race = cancel.cancelled() || waiter.wait();
  auto ended = co_await std::move(race);
  // Both can have happened by now: with index 1 and a cancelled token the status is dropped and
  // the request counts as withdrawn. `cancel` does nothing if the approval has already ended.
  if (ended.index() == 0 || cancel.is_cancelled()) {
    spdlog::info("Approval request cancelled for tool_call_id={}", tool_call_id);
    approvals_.cancel(approval.id);
    co_return std::unexpected(ExecutorApprovalError::cancelled());
  }
  auto status = std::get<1>(std::move(ended));
  // Pending is no decision, so the executor gets an error rather than a status it might act on.
  if (status.kind == ApprovalStatus::Kind::pending)
    co_return std::unexpected(ExecutorApprovalError::request_failed("approval finished in pending state"));
  co_return status;
}

}  // namespace zq::services::approvals
