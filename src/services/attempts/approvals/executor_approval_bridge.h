// ExecutorApprovalBridge: how a real execution's executor asks the user to
// approve a tool call. One per execution process, shared by all its requests
// (several may wait at once). Each request moves the task to review,
// registers an approval, notifies the user and waits for the approval's end
// or the executor's withdrawal. Holds no mutable state of its own; the
// settings' read lock is held only to pick the notification's language.
#pragma once

#include <memory>

#include "db/db_service.h"
#include "executors/approvals/executor_approval_service.h"
#include "services/app/config/shared_config.h"
#include "services/app/notification/notifier.h"
#include "services/attempts/approvals/approvals.h"
#include "utils/values/uuid.h"

namespace zq::services::approvals {

class ExecutorApprovalBridge final : public executors::ExecutorApprovalService {
 public:
  static std::shared_ptr<ExecutorApprovalBridge> create(Approvals approvals, db::DBService db,
                                                        std::shared_ptr<const config::SharedConfig> config,
                                                        std::shared_ptr<notification::Notifier> notifier,
                                                        utils::Uuid execution_process_id);

  ExecutorApprovalBridge(Approvals approvals, db::DBService db, std::shared_ptr<const config::SharedConfig> config,
                         std::shared_ptr<notification::Notifier> notifier, utils::Uuid execution_process_id);

  awaitable<std::expected<utils::ApprovalStatus, executors::ExecutorApprovalError>> request_tool_approval(
      std::string_view tool_name, nlohmann::ordered_json tool_input, std::string_view tool_call_id,
      utils::CancellationToken cancel) override;

 private:
  Approvals approvals_;
  db::DBService db_;
  std::shared_ptr<const config::SharedConfig> config_;
  std::shared_ptr<notification::Notifier> notifier_;
  utils::Uuid execution_process_id_;
};

}  // namespace zq::services::approvals
