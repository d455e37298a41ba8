#include "executors/agents/claude_code/slash_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "executors/agents/claude_code/config.h"
#include "tests/support/agent_home.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/process_state.h"
#include "tests/support/slash_patches.h"
#include "tests/support/temp_dir.h"
#include "utils/runtime.h"

namespace zq::executors::agents::claude_code {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write_command_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string slash_print_action(const json& line) { return json{{"action", "print"}, {"text", line.dump()}}.dump(); }

json slash_init_line(const std::vector<std::string>& commands, const json& plugins = json::array()) {
  return {{"type", "system"}, {"subtype", "init"}, {"session_id", "s"}, {"slash_commands", commands}, {"plugins", plugins}};
}

using test::SlashPatch;

const std::vector<std::string> kBuiltinNames = {"compact", "review", "security-review", "init",
                                                "pr-comments", "context", "cost", "release-notes"};

std::vector<std::string> slash_names_of(const std::vector<std::string>& commands) {
  std::vector<std::string> names;
  for (const auto& c : commands) names.push_back(c.substr(0, c.find('=')));
  return names;
}

class ClaudeSlashCommands : public ::testing::Test {
 protected:
  ClaudeCode probe_with(const std::vector<std::string>& actions) const {
    ClaudeCode config;
    config.cmd.base_command_override = test::fake_agent_command(dir_ / "scenario.jsonl", actions);
    return config;
  }
  std::vector<SlashPatch> all_patches(const ClaudeCode& config) const {
    return utils::block_on(test::read_slash_patches(config.available_slash_commands(workdir_)));
  }

  test::AgentHome home_;
  test::TempDir dir_, workspace_;
  fs::path workdir_ = workspace_.path();
};

TEST_F(ClaudeSlashCommands, TheBuiltInsComeFirstThenTheProbesCommandsWithTheirDescriptions) {
  const auto plugin = dir_ / "plugin";
  write_command_file(workdir_ / ".claude/commands/deploy.md", "---\ndescription: Deploy the app\n---\nbody");
  write_command_file(home_.path() / ".claude/commands/deploy.md", "---\ndescription: Deploy from home\n---\n");
  write_command_file(workdir_ / ".claude/commands/my-cmd.md", "---\nname: x\n  description:  \n---\n");
  write_command_file(workdir_ / ".claude/commands/notes.txt", "---\ndescription: not a command\n---\n");
  write_command_file(workdir_ / ".claude/commands/sub/nested.md", "---\ndescription: too deep\n---\n");
  write_command_file(workdir_ / ".claude/skills/SKILL.md", "---\ndescription: too shallow\n---\n");
  write_command_file(workdir_ / ".claude/skills/fmt/SKILL.md", "---\ndescription: Format code\n---\n");
  write_command_file(plugin / "skills/lint/SKILL.md", "---\ndescription: Lint all\n---\n");
  write_command_file(plugin / ".claude/commands/ship.md", "---\ndescription: Ship it\n---\n");
  write_command_file(workdir_ / ".claude/commands/unreported.md", "---\ndescription: never listed\n---\n");
  const auto capture = json{{"action", "capture"}, {"path", (dir_ / "probe.json").string()}, {"env", json::array()}};
  const auto config = probe_with(
      {capture.dump(), slash_print_action({{"type", "assistant"}}), "{\"action\":\"print\",\"text\":\"not json\"}",
       slash_print_action(slash_init_line({"compact", "my-cmd", "my-cmd", "deploy", "tools:lint", "tools:ship", "fmt", "nested",
                               "skills", "", "review", "notes"},
                              json::array({{{"name", "tools"}, {"path", plugin.string()}}}))),
       slash_print_action(slash_init_line({"later"})), R"({"action":"hang"})"});

  const auto patches = all_patches(config);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(slash_names_of(patches[0].commands), kBuiltinNames);
  EXPECT_EQ(patches[0].commands[1], "review=Review a pull request");
  EXPECT_TRUE(patches[0].discovering);
  EXPECT_FALSE(patches[0].error);

  EXPECT_EQ(patches[1].commands,
            (std::vector<std::string>{hardcoded_slash_commands()[0].name + "=" + *hardcoded_slash_commands()[0].description,
                                      "review=Review a pull request", "my-cmd=", "deploy=Deploy from home",
                                      "tools:lint=Lint all", "tools:ship=Ship it", "fmt=Format code", "nested", "skills",
                                      "notes", "security-review=" + *hardcoded_slash_commands()[2].description,
                                      "init=" + *hardcoded_slash_commands()[3].description,
                                      "pr-comments=" + *hardcoded_slash_commands()[4].description,
                                      "context=" + *hardcoded_slash_commands()[5].description,
                                      "cost=" + *hardcoded_slash_commands()[6].description,
                                      "release-notes=" + *hardcoded_slash_commands()[7].description}));
  EXPECT_FALSE(patches[1].discovering);
  EXPECT_FALSE(patches[1].error);

  std::ifstream in(dir_ / "probe.json");
  const auto probe = json::parse(in);
  EXPECT_EQ(probe["argv"], json({test::fake_agent_path().string(), "--scenario", (dir_ / "scenario.jsonl").string(),
                                 "-p", "--verbose", "--output-format=stream-json", "--max-turns", "1", "--", "/"}));
  EXPECT_EQ(probe["cwd"], workdir_.string());
  EXPECT_EQ(probe["stdin"], "");
}

TEST_F(ClaudeSlashCommands, AProbeWithoutASessionStartGivesTheBuiltInsAndIsRemembered) {
  auto config = probe_with({R"({"action":"print","text":"booting"})"});
  const auto patches = all_patches(config);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(slash_names_of(patches[1].commands), kBuiltinNames);
  EXPECT_FALSE(patches[1].error);

  // Within five minutes the same workspace is not probed again.
  config = probe_with({slash_print_action(slash_init_line({"fresh"})), R"({"action":"exit","code":0})"});
  auto again = utils::block_on(config.discover_available_slash_commands(workdir_));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST_F(ClaudeSlashCommands, ASilentProbeIsKilledAtTheLimitAndTheBuiltInsCarryTheError) {
  // The kill is only shown once the fake has started its grandchild before the
  // limit; on a loaded machine it may not have, so the probe runs again, in a
  // fresh workspace (a timed-out one is remembered), with a longer limit.
  const auto pid_file = dir_ / "grandchild.pid";
  const auto config = probe_with({json{{"action", "grandchild"}, {"pid_file", pid_file.string()}}.dump(),
                                  R"({"action":"hang"})"});
  pid_t grandchild = 0;
  for (const auto limit : {std::chrono::seconds(3), std::chrono::seconds(15), std::chrono::seconds(60)}) {
    set_slash_command_probe_limit(limit);
    test::TempDir workspace;
    const auto patches = utils::block_on(test::read_slash_patches(config.available_slash_commands(workspace.path())));
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(slash_names_of(patches[1].commands), kBuiltinNames);
    EXPECT_FALSE(patches[1].discovering);
    EXPECT_EQ(patches[1].error, "I/O error: Timed out discovering Claude Code slash commands");
    std::ifstream(pid_file) >> grandchild;
    if (grandchild > 0) break;
  }
  set_slash_command_probe_limit(std::chrono::seconds(120));

  ASSERT_GT(grandchild, 0) << "the fake never started its grandchild";
  EXPECT_TRUE(test::process_ended(grandchild, std::chrono::seconds(2)));
}

TEST(ClaudeSlashCommandFiles, DescriptionFrontMatter) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"---\ndescription: Deploy the app\n---\nbody", "Deploy the app"},
      {"---\r\nname: x\r\n  description: \"quoted\"  \r\n---\r\n", "\"quoted\""},
      {"---\n description:\t\n---", ""},
      {"---\ndescription:x---", "x"},
      {"---\ndescription: first\ndescription: second\n---", "first"},
      {"\n---\ndescription: late start\n---", std::nullopt},
      {"---\ndescription: never closed\n", std::nullopt},
      {"---\nDescription: case\n---", std::nullopt},
      {"---\nsummary: none\n---", std::nullopt},
      {"--", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, description] : cases) EXPECT_EQ(parse_description_front_matter(text), description) << text;
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
