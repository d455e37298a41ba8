// Stand-ins for the services that later work builds, each in the place the
// deployment gives it and with the inputs it will take, so that start-up runs
// every step in its order today. None of them does work yet: the cron
// service records its handlers and starts no loop, the pull-request monitor
// and the terminal service do nothing, and the change hook installs nothing.
// Thread-safe as noted per type.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/db_service.h"
#include "services/analytics/analytics.h"
#include "services/config/shared_config.h"
#include "utils/msg_store.h"
#include "utils/runtime.h"
#include "utils/time.h"

namespace zq::services::container {
class ContainerService;
}
namespace zq::services::remote_client {
class RemoteClient;
}

namespace zq::local_deployment {

// Desktop notifications and sounds, over the shared settings.
class NotificationService {
 public:
  explicit NotificationService(std::shared_ptr<const services::config::SharedConfig> config)
      : config_(std::move(config)) {}

 private:
  std::shared_ptr<const services::config::SharedConfig> config_;
};

// Interactive terminal sessions in workspaces.
class PtyService {};

// The change feed: row changes become patches in `msg_store`, numbered by
// `entry_count`. A plain record; the hook that fills it is `create_hook`.
struct EventService {
  std::shared_ptr<utils::MsgStore> msg_store;
  db::DBService db;
  std::shared_ptr<std::atomic<std::uint64_t>> entry_count;

  // The per-connection initialiser of the main pool. It keeps the hook pool
  // for its own reads and never uses the main pool.
  static db::ConnectionHook create_hook(std::shared_ptr<utils::MsgStore> msg_store,
                                        std::shared_ptr<std::atomic<std::uint64_t>> entry_count, db::DBService hook_db);
};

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
