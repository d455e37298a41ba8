/*
 * Builds a fixed list of agents in which the region only moves the recommendation between
 * QWEN_CODE and CLAUDE_CODE.
 */
#include "services/app/setup/agents.h"

namespace zq::services::setup {

std::vector<AgentRecommendation> get_agent_recommendations(NetworkRegion region) {
  using executors::BaseCodingAgent;
  // UNKNOWN counts as not CHINA, so without a detected region CLAUDE_CODE is the recommended one.
  const bool china = region == NetworkRegion::CHINA;
  return {
      {BaseCodingAgent::QWEN_CODE, china, "setup.agents.qwenCode.reason", true},
      {BaseCodingAgent::CLAUDE_CODE, !china, "setup.agents.claudeCode.reason", false},
      {BaseCodingAgent::CODEX, false, "setup.agents.codex.reason", false},
      {BaseCodingAgent::AMP, false, "setup.agents.amp.reason", false},
      {BaseCodingAgent::GEMINI, false, "setup.agents.gemini.reason", false},
  };
}

}  // namespace zq::services::setup
