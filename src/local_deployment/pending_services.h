// Stand-ins for the services that later work builds, each in the place the
// deployment gives it and with the inputs it will take, so that start-up runs
// every step in its order today. None of them does work yet: the cron
// service records its handlers and starts no loop, and the pull-request
// monitor does nothing.
// Thread-safe as noted per type.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/db_service.h"
#include "services/analytics/analytics.h"
#include "services/config/shared_config.h"
#include "utils/runtime.h"
#include "utils/time.h"

namespace zq::services::container {
class ContainerService;
}
namespace zq::services::remote_client {
class RemoteClient;
}

namespace zq::local_deployment {

// What runs the assistants' executions; shared by two cron handlers.
struct AiAgentDispatcher {
  std::filesystem::path data_dir;
  db::DBService db;
};

class CronJobHandler {
 public:
  virtual ~CronJobHandler() = default;
};

// A handler whose work arrives with its subsystem; it keeps the dispatcher
// it was given (the assistants' and the plans' handlers share one).
class PendingCronHandler final : public CronJobHandler {
 public:
  explicit PendingCronHandler(std::shared_ptr<const AiAgentDispatcher> dispatcher = nullptr)
      : dispatcher_(std::move(dispatcher)) {}

 private:
  std::shared_ptr<const AiAgentDispatcher> dispatcher_;
};

// The scheduler over the database with its handlers by name. Registration
// and start are thread-safe.
class CronService {
 public:
  explicit CronService(db::DBService db) : db_(std::move(db)) {}

  // Keeps the handler under its name (a second one replaces the first) and logs it.
  void register_handler(const std::string& name, std::unique_ptr<CronJobHandler> handler);
  // Starts the tick loop; logs that it started with the handlers registered.
  void start();

  std::vector<std::string> handler_names() const;

 private:
  db::DBService db_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::unique_ptr<CronJobHandler>>> handlers_;  // guarded by mutex_
};

// The pull-request monitor: checks the open pull requests once per interval.
void spawn_pr_monitor(std::shared_ptr<services::container::ContainerService> container, db::DBService db,
                      std::optional<services::analytics::AnalyticsContext> analytics,
                      std::shared_ptr<services::remote_client::RemoteClient> remote_client,
                      std::chrono::seconds poll_interval, const utils::Executor& executor);

// How many scheduled attempts may run at once; 2 until the machine's memory
// is consulted.
unsigned calculate_max_workstations();

}  // namespace zq::local_deployment
