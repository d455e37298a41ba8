#include <gtest/gtest.h>

#include "executors/profiles/executor_configs.h"
#include "tests/support/agent_home.h"
#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"

namespace zq::executors {
namespace {

std::string recommended() {
  const ExecutorConfigs profiles = ExecutorConfigs::from_defaults();
  auto result = utils::block_on(profiles.get_recommended_executor_profile());
  return result ? to_string(*result) : result.error().to_string();
}

TEST(RecommendedExecutorProfile, LatestLoginFirstThenInstallations) {
  test::AgentHome home;
  EXPECT_EQ(recommended(), "No available executor profile");

  home.add(".qwen/settings.json");
  home.add(".factory/mcp.json");
  EXPECT_EQ(recommended(), "QWEN_CODE") << "of installations the first in agent order";

  home.add(".codex/auth.json", 1700000000);
  EXPECT_EQ(recommended(), "CODEX") << "a login beats an installation";

  home.add(".gemini/oauth_creds.json", 1700000100);
  home.add(".claude/.credentials.json", 1600000000);
  home.add(".claude.json", 1750000000);  // written by every run: no sign-in
  test::LogCapture log;
  EXPECT_EQ(recommended(), "GEMINI") << "the latest login";
  EXPECT_EQ(log.count("Recommended executor: GEMINI"), 1);

  home.add(".claude/.credentials.json", 1700000100);
  EXPECT_EQ(recommended(), "CLAUDE_CODE") << "equal times keep agent order";
}

}  // namespace
}  // namespace zq::executors
