/*
 * Tests profile sets in memory, without a user file: the content of the built-in document, strict
 * parsing, name normalisation, merging and lookup. Small sets come from JSON through parse, while
 * the lookup tests run against the real built-in set. Results are mostly compared as serialised
 * JSON, so a field that is wrongly set or wrongly missing shows up as well as a wrong value. A
 * change to the built-in document therefore needs matching changes in the counts and texts here.
 */
#include "executors/profiles/executor_configs.h"

#include <gtest/gtest.h>

#include "executors/profiles/variant_key.h"

namespace zq::executors {
namespace {

using utils::json::from_json;
using utils::json::to_json;

// A parse failure is recorded but does not stop the test; the caller then goes on with an empty
// set.
ExecutorConfigs parse(std::string_view json) {
  auto parsed = from_json<ExecutorConfigs>(json);
  EXPECT_TRUE(parsed) << parsed.error().to_string();
  return parsed.value_or(ExecutorConfigs{});
}

// The names come in map order, which is sorted, so the expected lists in the tests must be sorted
// too.
std::vector<std::string> names(const ExecutorConfig& config) {
  std::vector<std::string> out;
  for (const auto& [name, _] : config.configurations) out.push_back(name);
  return out;
}

// Pins the shape of the built-in document. Saving relies on it: each agent needs a "DEFAULT" whose
// configuration belongs to that same agent.
TEST(DefaultProfiles, NineAgentsSixtyFiveVariantsEachFiledUnderItsAgent) {
  const ExecutorConfigs defaults = ExecutorConfigs::from_defaults();
  ASSERT_EQ(defaults.executors.size(), 9u);
  std::size_t variants = 0;
  for (const auto& [agent, config] : defaults.executors) {
    variants += config.configurations.size();
    ASSERT_TRUE(config.get_variant("DEFAULT")) << to_string(agent);
    for (const auto& [name, variant] : config.configurations) {
      EXPECT_EQ(variant.base_agent(), agent) << name;
      // Names that are already canonical mean that canonicalising the built-in set changes
      // nothing, so no built-in variant can be renamed or dropped on loading.
      EXPECT_EQ(canonical_variant_key(name), name);
    }
  }
  EXPECT_EQ(variants, 65u);

  // Names are listed for six of the nine agents, 5 + 2 + 5 + 7 + 4 + 3 = 26 variants. The other 39
  // belong to CURSOR_AGENT, COPILOT and DROID and are covered by the total and by samples below.
  const std::pair<BaseCodingAgent, std::vector<std::string>> expected[] = {
      {BaseCodingAgent::CLAUDE_CODE, {"APPROVALS", "DEFAULT", "OPUS", "PLAN", "SDD"}},
      {BaseCodingAgent::AMP, {"DEFAULT", "SDD"}},
      {BaseCodingAgent::GEMINI, {"APPROVALS", "DEFAULT", "FLASH", "PRO", "SDD"}},
      {BaseCodingAgent::CODEX, {"APPROVALS", "DEFAULT", "GPT_5_3_CODEX", "HIGH", "MAX", "PLAN", "SDD"}},
      {BaseCodingAgent::OPENCODE, {"APPROVALS", "DEFAULT", "PLAN", "SDD"}},
      {BaseCodingAgent::QWEN_CODE, {"APPROVALS", "DEFAULT", "SDD"}},
  };
  for (const auto& [agent, variant_names] : expected)
    EXPECT_EQ(names(defaults.executors.at(agent)), variant_names) << to_string(agent);

  // A few settings as the document gives them, each variant setting only those.
  const std::pair<ExecutorProfileId, const char*> settings[] = {
      {{BaseCodingAgent::CLAUDE_CODE, {}, {}, {}}, R"({"CLAUDE_CODE":{"append_prompt":null,"dangerously_skip_permissions":true}})"},
      {{BaseCodingAgent::AMP, "SDD", {}, {}}, R"({"AMP":{"append_prompt":null,"sdd":true,"dangerously_allow_all":true}})"},
      {{BaseCodingAgent::CODEX, "SDD", {}, {}},
       R"({"CODEX":{"append_prompt":null,"plan":true,"sdd":true,"sandbox":"workspace-write","ask_for_approval":"on-request"}})"},
      {{BaseCodingAgent::CODEX, "HIGH", {}, {}},
       R"({"CODEX":{"append_prompt":null,"sandbox":"danger-full-access","model_reasoning_effort":"high"}})"},
      {{BaseCodingAgent::OPENCODE, "PLAN", {}, {}},
       R"({"OPENCODE":{"append_prompt":null,"plan":true,"auto_approve":false,"auto_compact":true}})"},
      {{BaseCodingAgent::CURSOR_AGENT, "SDD", {}, {}}, R"({"CURSOR_AGENT":{"append_prompt":null,"sdd":true,"force":true,"model":"auto"}})"},
      {{BaseCodingAgent::COPILOT, "CLAUDE_SONNET_4", {}, {}},
       R"({"COPILOT":{"append_prompt":null,"model":"claude-sonnet-4","allow_all_tools":true}})"},
      {{BaseCodingAgent::DROID, "GEMINI_3_PRO", {}, {}},
       R"({"DROID":{"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"gemini-3-pro-preview"}})"},
  };
  for (const auto& [profile, json] : settings)
    EXPECT_EQ(to_json(defaults.get_coding_agent(profile)), json) << to_string(profile);
}

TEST(ExecutorConfigs, JsonNeedsExecutorsAndKnownAgentKeys) {
  // An agent without variants is accepted when parsing; the demand for a "DEFAULT" is made only on
  // saving. The unknown member is gone after writing.
  EXPECT_EQ(to_json(parse(R"({"executors":{"AMP":{}},"other":1})")), R"({"executors":{"AMP":{}}})");
  // The faults sit at different depths: the top level, the agent key, a field inside a
  // configuration, and a variant that names no agent. One fault anywhere fails the whole document.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"profiles":{}})", "missing field `executors`"},
      {R"({"executors":{},"executors":{}})", "duplicate field `executors`"},
      {R"({"executors":{"CLAUDE":{}}})", "unknown variant `CLAUDE`"},
      {R"({"executors":{"AMP":{"DEFAULT":{"AMP":{"dangerously_allow_all":"yes"}}}}})", "invalid type"},
      {R"({"executors":{"AMP":{"DEFAULT":{}}}})", "single key"},
  };
  for (const auto& [json, message] : bad) {
    auto parsed = from_json<ExecutorConfigs>(json);
    ASSERT_FALSE(parsed) << json;
    // Only a fragment is searched for, so the rest of the error text can change without breaking
    // the test.
    EXPECT_NE(parsed.error().to_string().find(message), std::string::npos) << parsed.error().to_string();
  }
}

TEST(ExecutorConfigs, CanonicalNamesKeepTheOneAlreadyCanonical) {
  // Four names become three: "plan" gives way to the existing "PLAN", "my plan" turns into
  // "MY_PLAN" and "default" into "DEFAULT". The two models tell which of the colliding entries was
  // kept.
  ExecutorConfigs configs = parse(R"({"executors":{"CLAUDE_CODE":{
      "plan":{"CLAUDE_CODE":{"model":"lower"}},"PLAN":{"CLAUDE_CODE":{"model":"upper"}},
      "my plan":{"CLAUDE_CODE":{}},"default":{"CLAUDE_CODE":{"plan":true}}}}})");
  configs.canonicalize_variant_keys();
  const auto& claude = configs.executors.at(BaseCodingAgent::CLAUDE_CODE);
  EXPECT_EQ(names(claude), (std::vector<std::string>{"DEFAULT", "MY_PLAN", "PLAN"}));
  EXPECT_EQ(to_json(*claude.get_variant("PLAN")), R"({"CLAUDE_CODE":{"append_prompt":null,"model":"upper"}})");
}

TEST(ExecutorConfigs, OverridesReplaceWholeVariantsAndAddAgents) {
  // The override of PLAN sets only a model. Its plan flag must disappear, which shows that
  // variants are replaced and not merged field by field.
  ExecutorConfigs base = parse(R"({"executors":{"CLAUDE_CODE":{
      "DEFAULT":{"CLAUDE_CODE":{"dangerously_skip_permissions":true}},"PLAN":{"CLAUDE_CODE":{"plan":true,"model":"m"}}}}})");
  base.merge_overrides(parse(R"({"executors":{"CLAUDE_CODE":{"PLAN":{"CLAUDE_CODE":{"model":"x"}}},
      "AMP":{"DEFAULT":{"AMP":{}}}}})"));
  // Agents are written in enum order, so CLAUDE_CODE comes before AMP. DEFAULT, which the override
  // does not mention, stays as it was.
  EXPECT_EQ(to_json(base), R"({"executors":{"CLAUDE_CODE":{"DEFAULT":{"CLAUDE_CODE":{"append_prompt":null,)"
                           R"("dangerously_skip_permissions":true}},"PLAN":{"CLAUDE_CODE":{"append_prompt":null,)"
                           R"("model":"x"}}},"AMP":{"DEFAULT":{"AMP":{"append_prompt":null}}}}})");
}

TEST(ExecutorConfigs, ResolvesByModeVariantAndModelOverride) {
  const ExecutorConfigs defaults = ExecutorConfigs::from_defaults();
  // A null fallback means that both lookups give the same result; the loop then uses exact for the
  // second check as well.
  struct Case {
    ExecutorProfileId profile;
    const char* exact;     // get_coding_agent, null when nothing
    const char* fallback;  // get_coding_agent_or_default
  };
  using enum BaseCodingAgent;
  using enum UnifiedAgentMode;
  const char* claude_plan = R"({"CLAUDE_CODE":{"append_prompt":null,"plan":true}})";
  const char* claude_opus = R"({"CLAUDE_CODE":{"append_prompt":null,"model":"opus"}})";
  const char* claude_default = R"({"CLAUDE_CODE":{"append_prompt":null,"dangerously_skip_permissions":true}})";
  const char* gemini_default = R"({"GEMINI":{"append_prompt":null,"yolo":true}})";
  const char* amp_default = R"({"AMP":{"append_prompt":null,"dangerously_allow_all":true}})";
  const char* qwen_default = R"({"QWEN_CODE":{"append_prompt":null,"yolo":true}})";
  // The first row has both a mode and a variant, and the mode wins: PLAN is found, not OPUS.
  // "opus" fails because lookup is case-sensitive. GEMINI has no PLAN variant, so its mode leads
  // to nothing and then to the default. AMP and QWEN_CODE have no model to override and come back
  // unchanged. In the last row the variant is unknown, yet the model override still reaches the
  // default.
  const Case cases[] = {
      {{CLAUDE_CODE, "OPUS", PLAN, {}}, claude_plan, claude_plan},
      {{CLAUDE_CODE, "OPUS", {}, {}}, claude_opus, claude_opus},
      {{CLAUDE_CODE, {}, {}, {}}, claude_default, claude_default},
      {{CLAUDE_CODE, "opus", {}, {}}, nullptr, claude_default},
      {{CLAUDE_CODE, "AUTO", {}, {}}, nullptr, claude_default},
      {{GEMINI, {}, PLAN, {}}, nullptr, gemini_default},
      {{AMP, {}, {}, "gpt-5.2"}, amp_default, amp_default},
      {{QWEN_CODE, {}, {}, "gpt-5.2"}, qwen_default, qwen_default},
      {{CODEX, "MAX", {}, "gpt-5.2"},
       R"({"CODEX":{"append_prompt":null,"sandbox":"danger-full-access","model":"gpt-5.2"}})", nullptr},
      {{CURSOR_AGENT, "GROK", {}, {}}, R"({"CURSOR_AGENT":{"append_prompt":null,"force":true,"model":"grok"}})", nullptr},
      {{CURSOR_AGENT, "GROK", {}, "auto"}, R"({"CURSOR_AGENT":{"append_prompt":null,"force":true,"model":"auto"}})",
       nullptr},
      {{DROID, "nothing", {}, "glm"}, nullptr,
       R"({"DROID":{"append_prompt":null,"autonomy":"skip-permissions-unsafe","model":"glm"}})"},
  };
  for (const auto& c : cases) {
    auto exact = defaults.get_coding_agent(c.profile);
    // An empty result is turned into the word "nothing", so a missing configuration can be
    // compared and printed like the others.
    EXPECT_EQ(exact ? to_json(*exact) : "nothing", c.exact ? c.exact : "nothing") << to_json(c.profile);
    const char* fallback = c.fallback ? c.fallback : c.exact;
    EXPECT_EQ(to_json(defaults.get_coding_agent_or_default(c.profile)), fallback) << to_json(c.profile);
  }
  // In an empty set both the first lookup and the one for "DEFAULT" fail, which is the one way to
  // reach the exception.
  EXPECT_THROW(ExecutorConfigs{}.get_coding_agent_or_default(ExecutorProfileId::for_agent(AMP)), std::logic_error);
}

}  // namespace
}  // namespace zq::executors
