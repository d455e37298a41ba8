/*
 * Checks that a passthrough result carries the requested profile and its agent's provider, with
 * every decision field still at its default.
 */
#include <gtest/gtest.h>

#include "services/usage/model_router/model_router.h"

namespace zq::services::model_router {
namespace {

TEST(RoutingResult, PassthroughKeepsTheProfileWithItsAgentsProviderAndNothingElse) {
  const executors::ExecutorProfileId profile{executors::BaseCodingAgent::CODEX, "PLAN", std::nullopt, "o1"};
  const RoutingResult result = RoutingResult::passthrough(profile);
  EXPECT_EQ(result.executor_profile_id, profile);
  EXPECT_EQ(result.provider_id, "openai");
  // Nothing was classified, so the level and score are the defaults of RoutingResult.
  EXPECT_EQ(to_string(result.level), "standard");
  EXPECT_EQ(result.score, 0.0);
  EXPECT_EQ(result.model, std::nullopt);
  EXPECT_FALSE(result.fallback_used);
  EXPECT_EQ(result.fallback_reason, std::nullopt);
  EXPECT_EQ(result.provider_utilization, std::nullopt);
  // A second agent shows that the provider is looked up from the agent and is not a constant.
  EXPECT_EQ(RoutingResult::passthrough(executors::ExecutorProfileId::for_agent(executors::BaseCodingAgent::CURSOR_AGENT))
                .provider_id,
            "cursor");
}

}  // namespace
}  // namespace zq::services::model_router
