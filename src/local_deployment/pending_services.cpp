#include "local_deployment/pending_services.h"

#include <spdlog/spdlog.h>

namespace zq::local_deployment {

void CronService::register_handler(const std::string& name, std::unique_ptr<CronJobHandler> handler) {
  std::lock_guard lock(mutex_);
  for (auto& [n, h] : handlers_) {
    if (n != name) continue;
    h = std::move(handler);
    spdlog::info("Registered cron handler: {}", name);
    return;
  }
  handlers_.emplace_back(name, std::move(handler));
  spdlog::info("Registered cron handler: {}", name);
}

void CronService::start() {
  std::lock_guard lock(mutex_);
  spdlog::info("Cron service started with {} handlers", handlers_.size());
}

std::vector<std::string> CronService::handler_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [n, h] : handlers_) names.push_back(n);
  return names;
}

void spawn_pr_monitor(std::shared_ptr<services::container::ContainerService>, db::DBService,
                      std::optional<services::analytics::AnalyticsContext>,
                      std::shared_ptr<services::remote_client::RemoteClient>, std::chrono::seconds,
                      const utils::Executor&) {}

unsigned calculate_max_workstations() { return 2; }

}  // namespace zq::local_deployment
