/*
 * Builds the services from a settings file with a custom workspace directory and checks that the
 * worktree base follows it.
 */
#include "desktop/services.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "services/config/startup.h"
#include "services/worktree_manager/worktree_manager.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace zq::desktop {
namespace {

namespace fs = std::filesystem;

TEST(BuildServices, TheSettingsWorkspaceDirectoryMovesTheWorktreeBase) {
  test::TempDir dir;
  // build_services takes the settings path from utils::config_path(), not from its data_dir
  // argument, so the environment has to lead to the same directory.
  const test::ScopedEnv data("ZQ_DATA_DIR", (dir / "data").c_str());
  // The `~` below expands against this, which turns "~/ws" into `ws` inside the temporary
  // directory.
  const test::ScopedEnv home("HOME", dir.path().c_str());
  fs::create_directories(dir / "data");
  // Writes a complete default file first, so that the test changes one key of valid settings.
  ASSERT_TRUE(services::config::prepare_config_at_startup(dir / "data/config.json", {}));
  nlohmann::json config;
  std::ifstream(dir / "data/config.json") >> config;
  config["workspace_dir"] = "~/ws";
  std::ofstream(dir / "data/config.json", std::ios::trunc) << config.dump();

  ASSERT_TRUE(build_services(dir / "data", test::test_runtime().executor()));
  EXPECT_EQ(services::worktree_manager::WorktreeManager::get_worktree_base_dir(), dir / "ws/.zelqo-workspaces");
}

}  // namespace
}  // namespace zq::desktop
