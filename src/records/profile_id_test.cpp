/*
 * Pins the JSON and text forms of agents, modes and profile references. Agents on their own and as
 * map keys are matched exactly, whereas the agent inside a profile is read leniently; the tests
 * keep these two paths apart by feeding similar spellings to both. The rest covers optional and
 * duplicate keys, error texts with their paths, and how mode and variant combine.
 */
#include "records/profile_id.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "utils/json/record.h"

namespace zq::executors {
namespace {

using utils::json::from_json;
using utils::json::to_json;

// Lists the accepted spellings in the order of kBaseCodingAgentTexts, "CURSOR" included. The tests
// compare the whole message, so a new or moved table row needs the same change here.
constexpr const char* kUnknownAgent =
    "unknown variant `{}`, expected one of `CLAUDE_CODE`, `AMP`, `GEMINI`, `CODEX`, `OPENCODE`, `CURSOR`, "
    "`CURSOR_AGENT`, `QWEN_CODE`, `COPILOT`, `DROID`";

std::string unknown_agent(std::string_view text) {
  std::string out = kUnknownAgent;
  // The 2 is the length of the "{}" placeholder, which gives way to the text exactly as it was
  // sent.
  out.replace(out.find("{}"), 2, text);
  return out;
}

using AgentMap = std::map<BaseCodingAgent, int>;

TEST(BaseCodingAgent, CursorIsASecondSpellingOfTheCursorAgent) {
  EXPECT_EQ(from_json<BaseCodingAgent>(R"("CURSOR")"), BaseCodingAgent::CURSOR_AGENT);
  EXPECT_EQ(to_json(BaseCodingAgent::CURSOR_AGENT), R"("CURSOR_AGENT")");
  EXPECT_EQ(utils::json::from_text<BaseCodingAgent>("CURSOR"), BaseCodingAgent::CURSOR_AGENT);
  EXPECT_EQ(to_string(BaseCodingAgent::QWEN_CODE), "QWEN_CODE");
  // Spellings that a profile's "executor" would accept, such as "claude_code" and "CLAUDE-CODE",
  // fail here because no normalizing happens on this path.
  for (const char* text : {"claude_code", "Claude_Code", "cursor", "CLAUDE-CODE", ""}) {
    auto r = from_json<BaseCodingAgent>("\"" + std::string(text) + "\"");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, unknown_agent(text));
  }
}

TEST(BaseCodingAgent, MapKeysFollowTheSameRules) {
  // The input has DROID first; the output order comes from std::map, which sorts by enum value,
  // and CURSOR_AGENT is declared before DROID.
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
  // Null and absent end up the same, so neither key is written back, and the unknown key "other"
  // is dropped.
  auto p = from_json<ExecutorProfileId>(R"({"executor":"CODEX","variant":null,"mode":null,"other":1})");
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(to_json(*p), R"({"executor":"CODEX"})");
  EXPECT_EQ(from_json<ExecutorProfileId>(R"({"variant":"X"})").error().message, "missing field `executor`");
  // The same value under both names still fails, and the message says `executor` whichever name
  // came second.
  EXPECT_EQ(from_json<ExecutorProfileId>(R"({"executor":"AMP","profile":"AMP"})").error().message,
            "duplicate field `executor`");
  EXPECT_EQ(from_json<ExecutorProfileId>(R"({"executor":"AMP","variant":"A","variant":"B"})").error().message,
            "duplicate field `variant`");
  // Modes get no lenient reading, so lower case "plan" is refused. to_string() puts the path
  // "mode: " before the message; the checks on `message` above see the text without it.
  auto mode = from_json<ExecutorProfileId>(R"({"executor":"AMP","mode":"plan"})");
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error().to_string(),
            "mode: unknown variant `plan`, expected one of `DEFAULT`, `PLAN`, `SDD`, `APPROVALS`");
}

TEST(ExecutorProfileId, ReadsTheAgentLeniently) {
  // Covers the second key name, letter case and dashes. "cursor" and "cursor-agent" reach the same
  // agent through different table rows, "CURSOR" and "CURSOR_AGENT".
  const std::pair<const char*, BaseCodingAgent> cases[] = {
      {R"({"profile":"claude-code"})", BaseCodingAgent::CLAUDE_CODE},
      {R"({"executor":"Claude_Code"})", BaseCodingAgent::CLAUDE_CODE},
      {R"({"executor":"cursor"})", BaseCodingAgent::CURSOR_AGENT},
      {R"({"executor":"cursor-agent"})", BaseCodingAgent::CURSOR_AGENT},
      {R"({"executor":"qwen_code","variant":"PLAN"})", BaseCodingAgent::QWEN_CODE},
  };
  for (const auto& [json, agent] : cases) {
    auto p = from_json<ExecutorProfileId>(json);
    ASSERT_TRUE(p) << json << ": " << p.error().to_string();
    EXPECT_EQ(p->executor, agent) << json;
  }
  // Normalizing changes case and dashes but does not complete a prefix: "claude" becomes "CLAUDE",
  // which matches no row.
  EXPECT_EQ(from_json<ExecutorProfileId>(R"({"executor":"claude"})").error().to_string(),
            "executor: unknown executor 'claude' (normalized to 'CLAUDE')");
  EXPECT_EQ(from_json<ExecutorProfileId>(R"({"profile":"gpt-x"})").error().message,
            "unknown executor 'gpt-x' (normalized to 'GPT_X')");
  EXPECT_FALSE(from_json<ExecutorProfileId>(R"({"executor":1})"));
  // Written back in the key form.
  EXPECT_EQ(to_json(*from_json<ExecutorProfileId>(R"({"profile":"cursor"})")), R"({"executor":"CURSOR_AGENT"})");
}

TEST(ExecutorProfileId, VariantModeAndTextForm) {
  struct Case {
    std::optional<std::string> variant;
    std::optional<UnifiedAgentMode> mode;
    std::string resolved;
    UnifiedAgentMode effective;
    std::string text;
  };
  using enum UnifiedAgentMode;
  // Each row gives variant, mode, lookup key, effective mode and text. With "PLAN" and SDD the
  // mode decides both the key and the effective mode, yet the text still shows ":PLAN". Lower case
  // "plan" stays a usable lookup key but means DEFAULT as a mode.
  const Case cases[] = {
      {"OPUS", PLAN, "PLAN", PLAN, "CLAUDE_CODE:OPUS"},
      {"OPUS", std::nullopt, "OPUS", DEFAULT, "CLAUDE_CODE:OPUS"},
      {std::nullopt, std::nullopt, "DEFAULT", DEFAULT, "CLAUDE_CODE"},
      {"plan", std::nullopt, "plan", DEFAULT, "CLAUDE_CODE:plan"},
      {"APPROVALS", std::nullopt, "APPROVALS", APPROVALS, "CLAUDE_CODE:APPROVALS"},
      {"approvals", std::nullopt, "approvals", DEFAULT, "CLAUDE_CODE:approvals"},
      {"PLAN", SDD, "SDD", SDD, "CLAUDE_CODE:PLAN"},
      {std::nullopt, APPROVALS, "APPROVALS", APPROVALS, "CLAUDE_CODE"},
  };
  for (const auto& c : cases) {
    // The model "m" is set in every row to show that it never reaches the text form.
    const ExecutorProfileId p{BaseCodingAgent::CLAUDE_CODE, c.variant, c.mode, "m"};
    EXPECT_EQ(p.resolved_variant_key(), c.resolved) << c.text;
    EXPECT_EQ(p.effective_mode(), c.effective) << c.text;
    EXPECT_EQ(to_string(p), c.text);
  }
  for (const auto& [variant, mode] : std::vector<std::pair<std::string, UnifiedAgentMode>>{
           {"PLAN", PLAN}, {"SDD", SDD}, {"APPROVALS", APPROVALS}, {"DEFAULT", DEFAULT}, {"Plan", DEFAULT},
           {"", DEFAULT}, {"OPUS", DEFAULT}})
    EXPECT_EQ(from_legacy_variant(variant), mode) << variant;
  // The variant alone decides: a mode of PLAN does not turn "AUTO" off, and lower case "auto" does
  // not count.
  EXPECT_TRUE((ExecutorProfileId{BaseCodingAgent::AMP, "AUTO", PLAN, {}}.is_auto()));
  EXPECT_FALSE((ExecutorProfileId{BaseCodingAgent::AMP, "auto", {}, {}}.is_auto()));
  EXPECT_FALSE(ExecutorProfileId::for_agent(BaseCodingAgent::AMP).is_auto());
}

}  // namespace
}  // namespace zq::executors
