// Stand-ins for the services that later work builds, each in the place the
// deployment gives it and with the inputs it will take, so that start-up runs
// every step in its order today. None of them does work yet: the cron
// handlers not yet built record each run as an error.
// Thread-safe as noted per type.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/db_service.h"
#include "services/config/shared_config.h"
#include "services/cron/cron_job_handler.h"

namespace zq::local_deployment {

// What runs the assistants' executions, for the assistants' cron handler.
struct AiAgentDispatcher {
  std::filesystem::path data_dir;
  db::DBService db;
};

// A scheduled job's handler whose work arrives with its subsystem: every run
// is recorded "error" with "{kind} handler is not available in this build".
// It keeps the dispatcher it was given (the assistants' handler has one).
class PendingCronHandler final : public services::cron::CronJobHandler {
 public:
  PendingCronHandler(std::string kind, std::string description,
                     std::shared_ptr<const AiAgentDispatcher> dispatcher = nullptr)
      : kind_(std::move(kind)), description_(std::move(description)), dispatcher_(std::move(dispatcher)) {}

  boost::asio::awaitable<services::cron::CronRunResult> handle(db::models::CronJob job) override;
  std::string_view description() const override { return description_; }

 private:
  std::string kind_;
  std::string description_;
  std::shared_ptr<const AiAgentDispatcher> dispatcher_;
};

}  // namespace zq::local_deployment
