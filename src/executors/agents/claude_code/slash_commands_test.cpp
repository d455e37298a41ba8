/*
 * Drives the discovery end to end against a fake agent that follows a scripted list of JSON
 * actions, and checks the resulting patches; a table then tests the front-matter parser alone. The
 * fixture gives each test its own workspace directory, which matters because the cache of lists is
 * shared by the process and keyed by workspace. Scripts often finish with a hang, so a listing
 * that waited for the program to exit would run into the limit.
 */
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
#include "utils/async/runtime.h"

namespace zq::executors::agents::claude_code {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write_command_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The line is dumped twice: once into the text the fake prints, and once more as a string inside
// the action.
std::string slash_print_action(const json& line) { return json{{"action", "print"}, {"text", line.dump()}}.dump(); }

// The answer to the "initialize" request, listing `commands`.
std::string slash_answer(const json& commands) {
  return json{{"action", "answer_initialize"}, {"commands", commands}}.dump();
}

using test::SlashPatch;

class ClaudeSlashCommands : public ::testing::Test {
 protected:
  // The override replaces only the base command. The probe's own parameters are still appended
  // after it, as the argv check below shows.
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
  // Initialised from workspace_, so it has to be declared after it.
  fs::path workdir_ = workspace_.path();
};

TEST_F(ClaudeSlashCommands, OnlyTheProgramsCommandsWithItsDescriptions) {
  // Both places describe deploy and the program's description for it is blank, so the home
  // directory's text must come out.
  write_command_file(workdir_ / ".claude/commands/deploy.md", "---\ndescription: Deploy the app\n---\nbody");
  write_command_file(home_.path() / ".claude/commands/deploy.md", "---\ndescription: Deploy from home\n---\n");
  // An indented key with a blank value still counts as a description: my-cmd ends up with an empty
  // one, shown as "my-cmd=", while nested has none and is shown without the equals sign.
  write_command_file(workdir_ / ".claude/commands/my-cmd.md", "---\nname: x\n  description:  \n---\n");
  // This file lies one level too deep and the next one a level too shallow. The program does list
  // "nested", so its missing description proves that the file was not read.
  write_command_file(workdir_ / ".claude/commands/sub/nested.md", "---\ndescription: too deep\n---\n");
  write_command_file(workdir_ / ".claude/skills/SKILL.md", "---\ndescription: too shallow\n---\n");
  write_command_file(workdir_ / ".claude/skills/fmt/SKILL.md", "---\ndescription: Format code\n---\n");
  // A file alone must not add a command, and the file for usage must not replace the description
  // the program gives.
  write_command_file(workdir_ / ".claude/commands/unreported.md", "---\ndescription: never listed\n---\n");
  write_command_file(workdir_ / ".claude/commands/usage.md", "---\ndescription: not the program's\n---\n");
  const auto capture = json{{"action", "capture"}, {"path", (dir_ / "probe.json").string()}, {"env", json::array()}};
  // As the newer program answers: no release-notes, pr-comments or cost,
  // "review" only as another command's alias.
  const json listed = json::array({
      {{"name", "usage"}, {"description", "Show session cost and plan usage"}, {"aliases", {"cost", "stats"}}},
      {{"name", "code-review"}, {"description", "Review the current diff"}, {"aliases", {"review"}}},
      {{"name", "compact"}, {"description", "Free up context by summarizing the conversation so far"}},
      {{"name", "deploy"}, {"description", "  "}},
      {{"name", "my-cmd"}},
      {{"name", "deploy"}, {"description", "again"}},
      {{"name", ""}, {"description", "nameless"}},
      {{"description", "no name at all"}},
      {{"name", "fmt"}, {"description", nullptr}},
      {{"name", "nested"}},
  });
  // Three lines come ahead of the awaited answer: another message type, text that is not JSON, and
  // an answer with a foreign request id. The reader has to pass them all, and the command "other"
  // must not show up.
  const auto config = probe_with(
      {capture.dump(), slash_print_action({{"type", "assistant"}}), R"({"action":"print","text":"not json"})",
       slash_print_action({{"type", "control_response"},
                           {"response", {{"subtype", "success"}, {"request_id", "someone-else"}, {"response", {{"commands", {{{"name", "other"}}}}}}}}}),
       slash_answer(listed), R"({"action":"hang"})"});

  const auto patches = all_patches(config);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_TRUE(patches[0].commands.empty());
  EXPECT_TRUE(patches[0].discovering);
  EXPECT_FALSE(patches[0].error);

  // compact is third in the answer but first here, through reorder_slash_commands; the rest keep
  // the program's order. The second deploy, the empty name and the entry without a name are gone.
  EXPECT_EQ(patches[1].commands,
            (std::vector<std::string>{"compact=Free up context by summarizing the conversation so far",
                                      "usage=Show session cost and plan usage", "code-review=Review the current diff",
                                      "deploy=Deploy from home", "my-cmd=", "fmt=Format code", "nested"}));
  EXPECT_FALSE(patches[1].discovering);
  EXPECT_FALSE(patches[1].error);

  // The fake's capture shows how it was started and what it received, so the request is checked
  // from the program's side.
  std::ifstream in(dir_ / "probe.json");
  const auto probe = json::parse(in);
  EXPECT_EQ(probe["argv"], json({test::fake_agent_path().string(), "--scenario", (dir_ / "scenario.jsonl").string(),
                                 "-p", "--verbose", "--output-format=stream-json", "--input-format=stream-json"}));
  EXPECT_EQ(probe["cwd"], workdir_.string());
  ASSERT_EQ(probe["stdin_lines"].size(), 1u) << "the initialize request and no prompt";
  const auto request = json::parse(probe["stdin_lines"][0].get<std::string>());
  EXPECT_EQ(request["type"], "control_request");
  EXPECT_EQ(request["request"], json({{"subtype", "initialize"}}));
}

TEST_F(ClaudeSlashCommands, AProbeThatNeverAnswersListsNothingAndIsRemembered) {
  // The fake exits without answering, so the reading stops at the end of output. That counts as an
  // empty success and is therefore cached.
  auto config = probe_with({R"({"action":"print","text":"booting"})", R"({"action":"exit","code":0})"});
  const auto patches = all_patches(config);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_TRUE(patches[1].commands.empty());
  EXPECT_FALSE(patches[1].error);

  // Within five minutes the same workspace is not probed again.
  config = probe_with({slash_answer(json::array({{{"name", "fresh"}}})), R"({"action":"hang"})"});
  // The second fake would list "fresh", so an empty result can only come from the cache, although
  // the config has changed.
  auto again = utils::block_on(config.discover_available_slash_commands(workdir_));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST_F(ClaudeSlashCommands, AnErrorAnswerIsTheListingsError) {
  // The fake stays alive after its answer, so the error has to come from the answer itself and not
  // from the end of output.
  const auto config = probe_with({R"({"action":"answer_initialize","error":"Already initialized"})", R"({"action":"hang"})"});
  const auto patches = all_patches(config);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_TRUE(patches[1].commands.empty());
  EXPECT_FALSE(patches[1].discovering);
  EXPECT_EQ(patches[1].error, "I/O error: Claude Code did not list its commands: Already initialized");
}

TEST_F(ClaudeSlashCommands, ASilentProbeIsKilledAtTheLimitAndTheListingCarriesTheError) {
  // The kill is only shown once the fake has started its grandchild before the
  // limit; on a loaded machine it may not have, so the probe runs again, in a
  // fresh workspace (a timed-out one is remembered), with a longer limit.
  const auto pid_file = dir_ / "grandchild.pid";
  // The grandchild is not the probe's direct child, so its end shows that the signal reaches the
  // whole process group.
  const auto config = probe_with({json{{"action", "grandchild"}, {"pid_file", pid_file.string()}}.dump(),
                                  R"({"action":"hang"})"});
  pid_t grandchild = 0;
  for (const auto limit : {std::chrono::seconds(3), std::chrono::seconds(15), std::chrono::seconds(60)}) {
    set_slash_command_probe_limit(limit);
    test::TempDir workspace;
    const auto patches = utils::block_on(test::read_slash_patches(config.available_slash_commands(workspace.path())));
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_TRUE(patches[1].commands.empty());
    EXPECT_FALSE(patches[1].discovering);
    EXPECT_EQ(patches[1].error, "I/O error: Timed out discovering Claude Code slash commands");
    // With the file missing or still empty the extraction leaves 0, and the next, longer limit is
    // tried.
    std::ifstream(pid_file) >> grandchild;
    if (grandchild > 0) break;
  }
  // The limit is shared by the whole process, so it is put back to its default for the tests that
  // follow.
  set_slash_command_probe_limit(std::chrono::seconds(120));

  ASSERT_GT(grandchild, 0) << "the fake never started its grandchild";
  // A killed process may take a moment to disappear, hence the wait of up to two seconds.
  EXPECT_TRUE(test::process_ended(grandchild, std::chrono::seconds(2)));
}

TEST(ClaudeSlashCommandFiles, DescriptionFrontMatter) {
  // Quotes stay in the result because the value is trimmed but not parsed as YAML. A blank value
  // gives "" while a missing key, a marker that is not at the very first character or a front
  // matter never closed gives nothing.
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
