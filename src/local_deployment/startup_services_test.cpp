/*
 * Runs the settings' first start twice in a temporary data directory, once without an agent and
 * once with two, and checks which agent is preset.
 */
#include "local_deployment/startup_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "executors/profiles/executor_configs.h"
#include "tests/support/agent_home.h"
#include "tests/support/temp_dir.h"
#include "utils/fs/assets.h"

namespace zq::local_deployment {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsStartup, AFirstStartPresetsTheRecommendedAgent) {
  test::TempDir data;
  test::ScopedEnv data_env("ZQ_DATA_DIR", data.path().c_str());
  test::AgentHome home;
  // Comes after the data directory and the agents' home are set up, so that profiles cached
  // earlier are not used.
  executors::ExecutorConfigs::reload();

  const auto nothing = services::config::prepare_config_at_startup(utils::config_path(), settings_startup_services());
  EXPECT_EQ(nothing.executor_profile, executors::ExecutorProfileId::for_agent(executors::BaseCodingAgent::CLAUDE_CODE))
      << "no agent installed: the settings' own default stays";
  // Without this the next call would not be a first start.
  std::filesystem::remove(utils::config_path());

  home.add(".gemini/oauth_creds.json", 1700000000);
  // Added with the larger number of the two, so CODEX is the agent expected below.
  home.add(".codex/auth.json", 1700000500);
  const auto config = services::config::prepare_config_at_startup(utils::config_path(), settings_startup_services());
  EXPECT_EQ(config.executor_profile, executors::ExecutorProfileId::for_agent(executors::BaseCodingAgent::CODEX));
  // The choice must be in the file too, not just in the returned value.
  EXPECT_NE(read(utils::config_path()).find(R"("executor": "CODEX")"), std::string::npos) << read(utils::config_path());
}

}  // namespace
}  // namespace zq::local_deployment
