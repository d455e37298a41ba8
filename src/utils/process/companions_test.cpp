#include "utils/process/companions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::utils {
namespace {
namespace fs = std::filesystem;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "";
}

class Companions : public ::testing::Test {
 protected:
  Companions() : bin_env_("ZQ_MCP_SERVER_BIN", nullptr), entry_env_("ZQ_SKILL_HOST_ENTRY", nullptr) {
    fs::create_directories(source_dir());
  }
  fs::path bundle_exe() const { return dir_ / "Zelqo.app/Contents/MacOS/zelqo-desktop"; }
  fs::path source_dir() const { return dir_ / "tree/src/utils"; }

  test::TempDir dir_;
  test::ScopedEnv bin_env_, entry_env_;
};

TEST_F(Companions, McpServerFromVariableBundleBesideOrTree) {
  using detail::mcp_server_binary_path;
  EXPECT_EQ(mcp_server_binary_path(bundle_exe(), source_dir()), std::nullopt);

  touch(dir_ / "tree/scripts/task-tool-server.sh");
  EXPECT_EQ(mcp_server_binary_path(bundle_exe(), source_dir()),
            source_dir() / "../../scripts/task-tool-server.sh");

  touch(dir_ / "Zelqo.app/Contents/MacOS/task_tool_server");
  EXPECT_EQ(mcp_server_binary_path(bundle_exe(), source_dir()), dir_ / "Zelqo.app/Contents/MacOS/task_tool_server");

  touch(dir_ / "Zelqo.app/Contents/Resources/task_tool_server");
  EXPECT_EQ(mcp_server_binary_path(bundle_exe(), source_dir()),
            dir_ / "Zelqo.app/Contents/Resources/task_tool_server");

  {
    test::ScopedEnv missing("ZQ_MCP_SERVER_BIN", (dir_ / "missing").c_str());
    EXPECT_EQ(mcp_server_binary_path(bundle_exe(), source_dir()),
              dir_ / "Zelqo.app/Contents/Resources/task_tool_server");
  }
  touch(dir_ / "custom/server");
  test::ScopedEnv custom("ZQ_MCP_SERVER_BIN", (dir_ / "custom/server").c_str());
  EXPECT_EQ(mcp_server_binary_path(bundle_exe(), source_dir()), dir_ / "custom/server");
}

TEST_F(Companions, SkillHostEntryAndExtensions) {
  using detail::skill_host_entry_path;
  EXPECT_EQ(skill_host_entry_path(bundle_exe(), source_dir()),
            source_dir() / "../../packages/skill-host/index.js");
  touch(dir_ / "Zelqo.app/Contents/Resources/skill-host/index.js");
  const auto installed = skill_host_entry_path(bundle_exe(), source_dir());
  EXPECT_EQ(installed, dir_ / "Zelqo.app/Contents/Resources/skill-host/index.js");
  test::ScopedEnv missing("ZQ_SKILL_HOST_ENTRY", "/nowhere/entry.mjs");
  EXPECT_EQ(skill_host_entry_path(bundle_exe(), source_dir()), fs::path("/nowhere/entry.mjs"));

  using detail::skill_host_extensions_dir;
  EXPECT_EQ(skill_host_extensions_dir("/app/Resources/skill-host/index.js"),
            fs::path("/app/Resources/skill-host/extensions"));
  EXPECT_EQ(skill_host_extensions_dir("/tree/packages/skill-host/src/index.ts"),
            fs::path("/tree/packages/skill-host/extensions"));
  EXPECT_EQ(skill_host_extensions_dir("/tree/skill-host/src/index.mts"), fs::path("/tree/skill-host/extensions"));
  EXPECT_EQ(skill_host_extensions_dir("index.ts"), fs::path());
}

}  // namespace
}  // namespace zq::utils
