/*
 * Builds the result for a profile that runs as requested, adding only its provider and leaving the
 * other fields at their defaults.
 */
#include "services/usage/model_router/model_router.h"
#include "services/usage/token_usage/provider.h"

namespace zq::services::model_router {

RoutingResult RoutingResult::passthrough(executors::ExecutorProfileId profile) {
  RoutingResult result;
  // Must come before the move below, because it still reads the agent from profile.
  result.provider_id = std::string(token_usage::executor_to_provider(executors::to_string(profile.executor)));
  result.executor_profile_id = std::move(profile);
  return result;
}

}  // namespace zq::services::model_router
