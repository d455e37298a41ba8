/*
 * Checks which files, programs and environment variables make each coding agent count as signed
 * in, installed or absent. The fixture points HOME, PATH and SHELL into temporary directories, so
 * the results don't depend on the machine running the tests. Tests then create files step by step
 * and compare the agent's answer as JSON text, which covers the tag and its fields together.
 * Within a test the files accumulate unless it removes them, so the order of the steps matters.
 */
#include "executors/availability.h"

#include <gtest/gtest.h>

#include <fstream>

#include "executors/coding_agent.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;
using utils::json::to_json;

// Each test gets an empty HOME, no Codex or XDG overrides, and a PATH of one
// directory, with a login shell that adds nothing to it.
class Availability : public ::testing::Test {
 protected:
  Availability()
      : home_env_("HOME", home_.path().c_str()),
        path_env_("PATH", (tools_ / "bin").c_str()),
        shell_env_("SHELL", (tools_ / "zsh").c_str()) {
    // This fake shell runs its third argument with /bin/sh, so it expects two arguments ahead of
    // the command. It reads no profile that could extend PATH.
    write_file(tools_ / "zsh", "#!/bin/sh\nexec /bin/sh -c \"$3\"\n");
    fs::permissions(tools_ / "zsh", fs::perms::owner_all);
  }

  // Creates missing parent directories first, since an ofstream can't. The default content is an
  // empty JSON object, and an existing file is overwritten.
  void write_file(const fs::path& path, std::string_view content = "{}") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  // Converts through from_sys because the file clock's epoch need not be the Unix epoch that the
  // seconds count from.
  void set_mtime(const fs::path& path, std::int64_t seconds) {
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(time));
  }
  std::string availability(const CodingAgent& agent) {
    return to_json(utils::block_on(agent.get_availability_info()));
  }

  // Must stay declared ahead of the environment guards: members are initialized in declaration
  // order and the guards take these paths. Destruction runs in reverse, so the guards go before
  // the directories do.
  test::TempDir home_, tools_;
  test::ScopedEnv home_env_, path_env_, shell_env_;
  // Values from the developer's own environment would otherwise lead the lookups out of the
  // temporary home.
  test::ScopedEnv codex_env_{"CODEX_HOME", nullptr}, config_env_{"XDG_CONFIG_HOME", nullptr},
      data_env_{"XDG_DATA_HOME", nullptr}, state_env_{"XDG_STATE_HOME", nullptr};
};

constexpr const char* kNotFound = R"({"type":"NOT_FOUND"})";
constexpr const char* kInstalled = R"({"type":"INSTALLATION_FOUND"})";
// The timestamp has to equal the 1700000000 that the tests pass to set_mtime.
constexpr const char* kLogin = R"({"type":"LOGIN_DETECTED","last_auth_timestamp":1700000000})";

TEST_F(Availability, McpConfigPathsUnderTheHomeDirectory) {
  const std::pair<CodingAgent, fs::path> cases[] = {
      {agents::claude_code::ClaudeCode{}, ".claude.json"},
      {agents::amp::Amp{}, ".config/amp/settings.json"},
      {agents::gemini::Gemini{}, ".gemini/settings.json"},
      {agents::codex::Codex{}, ".codex/config.toml"},
      {agents::opencode::Opencode{}, ".config/opencode/opencode.jsonc"},
      {agents::cursor_agent::CursorAgent{}, ".cursor/mcp.json"},
      {agents::qwen_code::QwenCode{}, ".qwen/settings.json"},
      {agents::copilot::Copilot{}, ".copilot/mcp-config.json"},
      {agents::droid::Droid{}, ".factory/mcp.json"},
  };
  for (const auto& [agent, path] : cases) {
    EXPECT_EQ(agent.default_mcp_config_path(), home_ / path) << to_string(agent);
    EXPECT_TRUE(agent.supports_mcp());
    // Holds only while the home is empty, so this loop must not write any files.
    EXPECT_EQ(availability(agent), kNotFound) << to_string(agent) << " with an empty home";
  }
}

TEST_F(Availability, CredentialFilesGiveTheirModificationTime) {
  const std::pair<CodingAgent, fs::path> cases[] = {
      {agents::claude_code::ClaudeCode{}, ".claude/.credentials.json"},
      {agents::gemini::Gemini{}, ".gemini/oauth_creds.json"},
      {agents::codex::Codex{}, ".codex/auth.json"},
  };
  // Files of earlier cases stay in place, so this also shows that one agent's credentials don't
  // hide another's.
  for (const auto& [agent, path] : cases) {
    write_file(home_ / path);
    set_mtime(home_ / path, 1700000000);
    EXPECT_EQ(availability(agent), kLogin) << to_string(agent);
  }
  // Reuses the credential file written in the loop. Its time is now five seconds before the epoch,
  // which login_detected refuses, so the sign-in disappears although the file still exists.
  set_mtime(home_ / ".claude/.credentials.json", -5);
  EXPECT_EQ(availability(agents::claude_code::ClaudeCode{}), kNotFound) << "a time before the epoch";
}

TEST_F(Availability, ClaudeCodesConfigurationIsNoSignIn) {
  // Every run writes it, signed in or not.
  write_file(home_ / ".claude.json");
  // Gives the file the very time that kLogin reports, so the expected answer can't come from an
  // unsuitable time.
  set_mtime(home_ / ".claude.json", 1700000000);
  EXPECT_EQ(availability(agents::claude_code::ClaudeCode{}), kNotFound);
}

TEST_F(Availability, ConfigurationFilesGiveAnInstallation) {
  // (agent, file that marks an installation); each agent starts from an empty home.
  const std::pair<CodingAgent, fs::path> cases[] = {
      {agents::amp::Amp{}, ".config/amp/settings.json"},
      {agents::gemini::Gemini{}, ".gemini/settings.json"},
      {agents::gemini::Gemini{}, ".gemini/installation_id"},
      {agents::codex::Codex{}, ".codex/config.toml"},
      {agents::codex::Codex{}, ".codex/version.json"},
      {agents::qwen_code::QwenCode{}, ".qwen/installation_id"},
      {agents::copilot::Copilot{}, ".copilot/config.json"},
      {agents::copilot::Copilot{}, ".copilot/mcp-config.json"},
      {agents::droid::Droid{}, ".factory/mcp.json"},
      {agents::droid::Droid{}, ".factory/settings.json"},
      {agents::opencode::Opencode{}, ".opencode"},
      {agents::opencode::Opencode{}, ".config/opencode"},
      {agents::opencode::Opencode{}, ".local/share/opencode"},
      {agents::opencode::Opencode{}, ".local/state/opencode"},
  };
  for (const auto& [agent, path] : cases) {
    // Without the wipe, an agent's earlier file could satisfy its next case: Gemini's
    // settings.json would hide a failure to notice installation_id.
    fs::remove_all(home_.path());
    fs::create_directories(home_.path());
    // Entries without an extension are made as directories, apart from the file installation_id.
    // The name ".opencode" counts as having no extension, because its only dot is the leading one.
    if (path.extension().empty() && path.filename() != "installation_id") fs::create_directories(home_ / path);
    else write_file(home_ / path);
    EXPECT_EQ(availability(agent), kInstalled) << to_string(agent) << " " << path;
  }
  // The link itself exists but its target is never created, so a probe that follows links fails on
  // it.
  fs::create_symlink(home_ / "missing", home_ / ".claude.json");
  EXPECT_EQ(availability(agents::claude_code::ClaudeCode{}), kNotFound) << "a link to nothing has no metadata";
}

TEST_F(Availability, CodexHomeAndOpencodeConfigDirectoryMoveWithTheirVariables) {
  test::TempDir elsewhere;
  {
    // The inner block ends this override before the blank value is set below.
    test::ScopedEnv codex_home("CODEX_HOME", elsewhere.path().c_str());
    EXPECT_EQ(CodingAgent(agents::codex::Codex{}).default_mcp_config_path(), elsewhere / "config.toml");
    write_file(elsewhere / "version.json");
    EXPECT_EQ(availability(agents::codex::Codex{}), kInstalled);
  }
  // A value of only spaces is treated as unset, so the path falls back to the home directory.
  test::ScopedEnv blank("CODEX_HOME", "  ");
  EXPECT_EQ(CodingAgent(agents::codex::Codex{}).default_mcp_config_path(), home_ / ".codex/config.toml");

  test::ScopedEnv config_home("XDG_CONFIG_HOME", elsewhere.path().c_str());
  const CodingAgent opencode = agents::opencode::Opencode{};
  EXPECT_EQ(opencode.default_mcp_config_path(), elsewhere / "opencode/opencode.jsonc");
  // With neither file present the .jsonc name was the answer; now that only opencode.json exists,
  // that one is chosen. The same file also makes the agent count as installed.
  write_file(elsewhere / "opencode/opencode.json");
  EXPECT_EQ(opencode.default_mcp_config_path(), elsewhere / "opencode/opencode.json");
  EXPECT_EQ(availability(opencode), kInstalled);
}

TEST_F(Availability, DroidOnThePathIsAnInstallationWithoutAnyFile) {
  const CodingAgent droid = agents::droid::Droid{};
  EXPECT_EQ(availability(droid), kNotFound);
  // Creates the bin directory as well, which PATH has named since the fixture was built. The file
  // needs its execute permission to be found as a program.
  write_file(tools_ / "bin/droid", "#!/bin/sh\n");
  fs::permissions(tools_ / "bin/droid", fs::perms::owner_all);
  EXPECT_EQ(availability(droid), kInstalled);
}

// Walks through the MCP file alone, then both, then the program alone; only the middle state
// counts as installed.
TEST_F(Availability, CursorAgentNeedsItsProgramAndItsMcpFile) {
  const CodingAgent cursor = agents::cursor_agent::CursorAgent{};
  write_file(home_ / ".cursor/mcp.json");
  EXPECT_EQ(availability(cursor), kNotFound) << "no cursor-agent on PATH";
  write_file(tools_ / "bin/cursor-agent", "#!/bin/sh\n");
  fs::permissions(tools_ / "bin/cursor-agent", fs::perms::owner_all);
  EXPECT_EQ(availability(cursor), kInstalled);
  // The program stays on PATH here, so the answer changes because of the missing file alone.
  fs::remove(home_ / ".cursor/mcp.json");
  EXPECT_EQ(availability(cursor), kNotFound);
}

}  // namespace
}  // namespace zq::executors
