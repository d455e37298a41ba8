// The command lines of the three ACP agents' records.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "executors/coding_agent.h"

namespace zq::executors::agents::acp {
namespace {

using Json = nlohmann::ordered_json;

// Reads each record into a CodingAgent, builds its command and compares the program and arguments,
// joined by single spaces, with the whole expected line, so a changed flag, flag order or package
// version shows up here.
TEST(AcpAgents, RecordsGiveTheirCommandLines) {
  // For QWEN_CODE, a yolo of false must give the same line as no yolo at all. For COPILOT, an
  // empty add_dir list must add no flag.
  const std::vector<std::pair<Json, std::string>> cases{
      {{{"GEMINI", Json::object()}}, "npx -y @google/gemini-cli@0.29.3 --experimental-acp"},
      {{{"GEMINI", {{"model", "gemini-3-flash-preview"}, {"yolo", true}}}},
       "npx -y @google/gemini-cli@0.29.3 --model gemini-3-flash-preview --yolo --allowed-tools run_shell_command "
       "--experimental-acp"},
      {{{"QWEN_CODE", {{"yolo", false}}}}, "npx -y @qwen-code/qwen-code@0.9.1 --approval-mode default --acp"},
      {{{"QWEN_CODE", Json::object()}}, "npx -y @qwen-code/qwen-code@0.9.1 --approval-mode default --acp"},
      {{{"QWEN_CODE", {{"yolo", true}}}}, "npx -y @qwen-code/qwen-code@0.9.1 --yolo --acp"},
      {{{"COPILOT", {{"add_dir", Json::array()}}}}, "npx -y @github/copilot@0.0.403 --acp"},
  };
  for (const auto& [record, command] : cases) {
    auto agent = utils::json::from_json<CodingAgent>(record.dump());
    ASSERT_TRUE(agent) << record.dump();
    auto parts = std::visit(
        [](const auto& config) -> std::expected<CommandParts, CommandBuildError> {
          // The visitor has to compile for each alternative of CodingAgent. Those without a
          // buildable command builder take the other branch, whose empty parts give an empty line
          // that matches none of the cases.
          if constexpr (requires { config.build_command_builder()->build(); }) {
            auto builder = config.build_command_builder();
            if (!builder) return std::unexpected(builder.error());
            return builder->build();
          } else {
            return CommandParts{};
          }
        },
        *agent);
    ASSERT_TRUE(parts);
    std::string line = parts->program;
    for (const auto& arg : parts->args) line += " " + arg;
    EXPECT_EQ(line, command);
  }
}

// The unclosed quotation mark passes the reading of the record and surfaces only in spawn, which
// must return a CommandBuild error and no child.
TEST(AcpAgents, AnUnparsableOverrideStartsNothing) {
  auto agent = utils::json::from_json<CodingAgent>(R"({"GEMINI": {"base_command_override": "'unclosed"}})");
  ASSERT_TRUE(agent);
  auto spawned = utils::block_on(agent->spawn(".", "Fix it.", ExecutionEnv(RepoContext{}, false, "", "")));
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().kind, ExecutorError::Kind::CommandBuild);
}

}  // namespace
}  // namespace zq::executors::agents::acp
