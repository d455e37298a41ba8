#include "local_deployment/pending_services.h"

#include <spdlog/spdlog.h>

#include "services/token_usage/keyword_scenario_detector.h"
#include "services/token_usage/policy_token_budget.h"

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

boost::asio::awaitable<services::model_router::RoutingResult> PendingModelRouter::route(
    const db::Pool&, const db::models::Task&, executors::ExecutorProfileId requested) {
  co_return services::model_router::RoutingResult::passthrough(std::move(requested));
}

std::expected<void, db::DbError> PendingHotZones::record_access(const db::Pool&, std::string_view, std::string_view) {
  return {};
}
std::expected<void, db::DbError> PendingHotZones::record_modification(const db::Pool&, std::string_view,
                                                                      std::string_view) {
  return {};
}
std::expected<double, services::hot_zones::TrackerError> PendingHotZones::refresh_heat_score(
    const db::Pool&, std::string_view, std::string_view, const services::hot_zones::HeatWeights&) {
  return 0.0;
}
std::expected<void, db::DbError> PendingHotZones::refresh_heat_scores(const db::Pool&, std::string_view,
                                                                      const services::hot_zones::HeatWeights&) {
  return {};
}
std::expected<std::vector<services::hot_zones::HotFileSummary>, db::DbError> PendingHotZones::top_hot_zones(
    const db::Pool&, std::string_view, std::size_t) {
  return std::vector<services::hot_zones::HotFileSummary>{};
}
std::expected<services::hot_zones::CoverageStats, db::DbError> PendingHotZones::coverage_stats(const db::Pool&,
                                                                                              std::string_view) {
  return services::hot_zones::CoverageStats{};
}

std::shared_ptr<const services::container::AttemptRouting> pending_attempt_routing(
    std::shared_ptr<services::hot_zones::HotZones> hot_zones) {
  return std::make_shared<const services::container::AttemptRouting>(services::container::AttemptRoutingServices{
      std::make_shared<PendingModelRouter>(), std::make_shared<const services::token_usage::KeywordScenarioDetector>(),
      std::make_shared<const services::token_usage::PolicyTokenBudget>(), std::move(hot_zones)});
}

unsigned calculate_max_workstations() { return 2; }

}  // namespace zq::local_deployment
