// Which coding agents the set-up screen recommends for a network region.
// Pure.
#pragma once

#include "services/app/setup/records.h"

#include <vector>

namespace zq::services::setup {

// Always the same five agents in the same order; exactly one recommended.
std::vector<AgentRecommendation> get_agent_recommendations(NetworkRegion region);

}  // namespace zq::services::setup
