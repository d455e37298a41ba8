#include "local_deployment/pending_services.h"

#include "services/model_router/quota_model_router.h"
#include "services/token_usage/keyword_scenario_detector.h"
#include "services/token_usage/policy_token_budget.h"

namespace zq::local_deployment {

boost::asio::awaitable<services::cron::CronRunResult> PendingCronHandler::handle(db::models::CronJob) {
  co_return services::cron::CronRunResult{services::cron::CronRunStatus::error, std::nullopt,
                                          kind_ + " handler is not available in this build"};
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
