#include "local_deployment/pending_services.h"

#include "services/model_router/quota_model_router.h"
#include "services/token_usage/keyword_scenario_detector.h"
#include "services/token_usage/policy_token_budget.h"

namespace zq::local_deployment {

boost::asio::awaitable<services::cron::CronRunResult> PendingCronHandler::handle(db::models::CronJob) {
  co_return services::cron::CronRunResult{services::cron::CronRunStatus::error, std::nullopt,
                                          kind_ + " handler is not available in this build"};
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
      std::make_shared<services::model_router::QuotaModelRouter>(
          std::make_shared<services::model_router::StoredQuotas>()),
      std::make_shared<const services::token_usage::KeywordScenarioDetector>(),
      std::make_shared<const services::token_usage::PolicyTokenBudget>(), std::move(hot_zones)});
}

}  // namespace zq::local_deployment
