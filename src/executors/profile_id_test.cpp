/*
 * Checks the JSON form of agent names and executor profile ids. Agent names go through the same
 * strict reading whether they stand as values, as map keys or inside a profile id, so the tests
 * compare failures with one message template filled in by unknown_agent. Writing and reading are
 * then checked together: unset keys are left out, and what was written reads back equal.
 */
#include "executors/profile_id.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "utils/json/record.h"

namespace zq::executors {
namespace {

using utils::json::from_json;
using utils::json::to_json;

constexpr const char* kUnknownAgent =
    "unknown variant `{}`, expected one of `CLAUDE_CODE`, `AMP`, `GEMINI`, `CODEX`, `OPENCODE`, `CURSOR`, "
    "`CURSOR_AGENT`, `QWEN_CODE`, `COPILOT`, `DROID`";

// Puts the rejected text where the template has its braces. The template must keep that
// placeholder, since replace throws when find returns npos.
std::string unknown_agent(std::string_view text) {
  std::string out = kUnknownAgent;
  out.replace(out.find("{}"), 2, text);
  return out;
}

using AgentMap = std::map<BaseCodingAgent, int>;

TEST(BaseCodingAgent, CursorIsASecondSpellingOfTheCursorAgent) {
  EXPECT_EQ(from_json<BaseCodingAgent>(R"("CURSOR")"), BaseCodingAgent::CURSOR_AGENT);
  EXPECT_EQ(to_json(BaseCodingAgent::CURSOR_AGENT), R"("CURSOR_AGENT")");
  EXPECT_EQ(utils::json::from_text<BaseCodingAgent>("CURSOR"), BaseCodingAgent::CURSOR_AGENT);
  EXPECT_EQ(to_string(BaseCodingAgent::QWEN_CODE), "QWEN_CODE");
  // Case and separators both count, so near misses fail like unknown names. The empty string is
  // rejected too, and shows as an empty pair of backticks in the message.
  for (const char* text : {"claude_code", "Claude_Code", "cursor", "CLAUDE-CODE", ""}) {
    auto r = from_json<BaseCodingAgent>("\"" + std::string(text) + "\"");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, unknown_agent(text));
  }
}

TEST(BaseCodingAgent, MapKeysFollowTheSameRules) {
  // The input lists DROID first, but the map orders its keys by enum value, so the output starts
  // with the other agent, under its main spelling.
  auto map = from_json<AgentMap>(R"({"DROID":2,"CURSOR":1})");
  ASSERT_TRUE(map) << map.error().to_string();
  EXPECT_EQ(to_json(*map), R"({"CURSOR_AGENT":1,"DROID":2})");
  EXPECT_EQ(from_json<AgentMap>(R"({"droid":2})").error().message, unknown_agent("droid"));
}

TEST(ExecutorProfileId, WritesOnlyTheKeysThatAreSet) {
  EXPECT_EQ(to_json(ExecutorProfileId::for_agent(BaseCodingAgent::CODEX)), R"({"executor":"CODEX"})");
  ExecutorProfileId full{BaseCodingAgent::CURSOR_AGENT, "FAST", UnifiedAgentMode::PLAN, "gpt"};
  EXPECT_EQ(to_json(full), R"({"executor":"CURSOR_AGENT","variant":"FAST","mode":"PLAN","model_id":"gpt"})");
  EXPECT_EQ(from_json<ExecutorProfileId>(to_json(full)), full);
}

TEST(ExecutorProfileId, ReadsOptionalKeysAsAbsentAndRequiresTheAgent) {
  // A null variant reads as unset and the unknown key is skipped, so the result equals a profile
  // with nothing but its agent.
  auto p = from_json<ExecutorProfileId>(R"({"executor":"AMP","variant":null,"other":1})");
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(*p, ExecutorProfileId::for_agent(BaseCodingAgent::AMP));
  EXPECT_EQ(from_json<ExecutorProfileId>(R"({"variant":"X"})").error().message, "missing field `executor`");
  EXPECT_FALSE(from_json<ExecutorProfileId>(R"({"executor":"claude_code"})"));
  EXPECT_FALSE(from_json<ExecutorProfileId>(R"({"executor":"AMP","mode":"plan"})"));
}

}  // namespace
}  // namespace zq::executors
