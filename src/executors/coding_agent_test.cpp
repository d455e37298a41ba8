/*
 * Checks the agent union from outside: its JSON form in both directions, the exact texts of
 * refused input, the capability lists, and what attaching an approval handle does to its share
 * count. The JSON tests are tables of input and expected text run through one loop, so a new case
 * is one more row. The approval test depends on its order of steps, since all its agents share one
 * counted owner.
 */
#include "executors/coding_agent.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "utils/json/record.h"

namespace zq::executors {
namespace {

using utils::json::from_json;
using utils::json::to_json;

// Serves both JSON tables: expected is the rewritten JSON in the first and the error text in the
// second.
struct Case {
  const char* json;
  const char* expected;
};

// Key order in the output belongs to the agent, not to the input, and the comparison is on the
// whole text, so moving a field in a configuration breaks its row.
TEST(CodingAgent, EveryAgentReadsItsKeysInAnyOrderAndWritesThemInItsOwn) {
  // Besides order, the rows pin what is dropped and what is filled in. The unknown key x
  // disappears, and so does a null sdd, while append_prompt is written as null when unset. An
  // empty string counts as set: Codex keeps "" for both append_prompt and model. Old spellings are
  // read but not written: CURSOR comes back as CURSOR_AGENT, and Opencode's mode as agent.
  // Defaults show up too, such as auto_approve true for Opencode and the autonomy of Droid.
  const Case cases[] = {
      {R"({"CLAUDE_CODE":{"x":1,"env":{"A":"1"},"disable_api_key":false,"append_prompt":"!","claude_code_router":true,)"
       R"("plan":false,"sdd":true,"approvals":true,"model":"m","agent":"a","dangerously_skip_permissions":true,)"
       R"("base_command_override":"b c","additional_params":["-v"]}})",
       R"({"CLAUDE_CODE":{"append_prompt":"!","claude_code_router":true,"plan":false,"sdd":true,"approvals":true,)"
       R"("model":"m","agent":"a","dangerously_skip_permissions":true,"disable_api_key":false,)"
       R"("base_command_override":"b c","additional_params":["-v"],"env":{"A":"1"}}})"},
      {R"({"AMP":{"dangerously_allow_all":true,"sdd":null}})",
       R"({"AMP":{"append_prompt":null,"dangerously_allow_all":true}})"},
      {R"({"GEMINI":{"yolo":true,"model":"gemini-3-flash-preview"}})",
       R"({"GEMINI":{"append_prompt":null,"model":"gemini-3-flash-preview","yolo":true}})"},
      {R"({"CODEX":{"developer_instructions":"d","compact_prompt":"c","model_provider":"p",)"
       R"("include_apply_patch_tool":false,"base_instructions":"b","profile":"pr",)"
       R"("model_reasoning_summary_format":"experimental","model_reasoning_summary":"auto",)"
       R"("model_reasoning_effort":"xhigh","model":"","oss":true,"ask_for_approval":"unless-trusted",)"
       R"("sandbox":"read-only","sdd":false,"plan":true,"append_prompt":""}})",
       R"({"CODEX":{"append_prompt":"","plan":true,"sdd":false,"sandbox":"read-only",)"
       R"("ask_for_approval":"unless-trusted","oss":true,"model":"","model_reasoning_effort":"xhigh",)"
       R"("model_reasoning_summary":"auto","model_reasoning_summary_format":"experimental","profile":"pr",)"
       R"("base_instructions":"b","include_apply_patch_tool":false,"model_provider":"p","compact_prompt":"c",)"
       R"("developer_instructions":"d"}})"},
      {R"({"OPENCODE":{"mode":"build","variant":"v","model":"a/b","auto_compact":false,"plan":null}})",
       R"({"OPENCODE":{"append_prompt":null,"model":"a/b","variant":"v","agent":"build","auto_approve":true,)"
       R"("auto_compact":false}})"},
      {R"({"CURSOR":{"force":true,"model":"auto"}})",
       R"({"CURSOR_AGENT":{"append_prompt":null,"force":true,"model":"auto"}})"},
      {R"({"QWEN_CODE":{"yolo":false}})", R"({"QWEN_CODE":{"append_prompt":null,"yolo":false}})"},
      {R"({"COPILOT":{"disable_mcp_server":["s"],"add_dir":[],"deny_tool":"d","allow_tool":"a",)"
       R"("allow_all_tools":true,"model":"gpt-5","sdd":true}})",
       R"({"COPILOT":{"append_prompt":null,"sdd":true,"model":"gpt-5","allow_all_tools":true,"allow_tool":"a",)"
       R"("deny_tool":"d","add_dir":[],"disable_mcp_server":["s"]}})"},
      {R"({"DROID":{"reasoning_effort":"none","model":"glm-4.6","autonomy":"low"}})",
       R"({"DROID":{"append_prompt":null,"autonomy":"low","model":"glm-4.6","reasoning_effort":"none"}})"},
      {R"({"DROID":{"reasoning_effort":null,"x":1,"env":{"A":"1"}}})",
       R"({"DROID":{"append_prompt":null,"autonomy":"skip-permissions-unsafe","env":{"A":"1"}}})"},
      {R"({"CURSOR_AGENT":{"force":false,"model":""}})",
       R"({"CURSOR_AGENT":{"append_prompt":null,"force":false,"model":""}})"},
      // Empty payloads: only the keys written whatever is set.
      {R"({"CLAUDE_CODE":{}})", R"({"CLAUDE_CODE":{"append_prompt":null}})"},
      {R"({"CODEX":{"sandbox":null,"plan":null}})", R"({"CODEX":{"append_prompt":null}})"},
      {R"({"OPENCODE":{}})", R"({"OPENCODE":{"append_prompt":null,"auto_approve":true,"auto_compact":true}})"},
      {R"({"CURSOR_AGENT":{}})", R"({"CURSOR_AGENT":{"append_prompt":null}})"},
      {R"({"DROID":{}})", R"({"DROID":{"append_prompt":null,"autonomy":"skip-permissions-unsafe"}})"},
  };
  // Each row is read, written and compared, then its expected text is read again.
  for (const auto& c : cases) {
    auto agent = from_json<CodingAgent>(c.json);
    // An assertion, not an expectation, because the lines below dereference the result.
    ASSERT_TRUE(agent) << c.json << ": " << agent.error().to_string();
    EXPECT_EQ(to_json(*agent), c.expected);
    auto again = from_json<CodingAgent>(c.expected);
    ASSERT_TRUE(again) << c.expected << ": " << again.error().to_string();
    // Reading the written form must give an equal value, so dropped keys and added defaults lose
    // nothing that equality looks at.
    EXPECT_EQ(*again, *agent) << c.expected;
  }
}

// Configurations are refused as a whole on the first fault, and the message names the place: the
// agent alone for a payload or duplicate key, agent and field for a bad value, and no prefix when
// the outer tag itself is at fault.
TEST(CodingAgent, RefusesDuplicatesWrongTypesAndUnknownVariants) {
  // A repeated key is refused even with the same value, and an alias counts as its field: agent
  // with mode is a duplicate of agent. Variants are matched by exact case, so Read-Only and Low
  // fail. Null is refused where the field has a default instead of being optional: autonomy null
  // fails here, while reasoning_effort null is read as absent in the table above. A bare agent
  // name and an object with two agents fail too, as the union takes exactly one key with a struct
  // under it.
  const Case cases[] = {
      {R"({"CODEX":{"sandbox":"read-only","sandbox":"read-only"}})", "CODEX: duplicate field `sandbox`"},
      {R"({"OPENCODE":{"agent":"a","mode":"b"}})", "OPENCODE: duplicate field `agent`"},
      {R"({"CLAUDE_CODE":{"env":{},"env":{}}})", "CLAUDE_CODE: duplicate field `env`"},
      {R"({"CODEX":{"sandbox":"Read-Only"}})",
       "CODEX.sandbox: unknown variant `Read-Only`, expected one of `auto`, `read-only`, `workspace-write`, "
       "`danger-full-access`"},
      {R"({"CODEX":{"model_reasoning_effort":"max"}})",
       "CODEX.model_reasoning_effort: unknown variant `max`, expected one of `low`, `medium`, `high`, `xhigh`"},
      {R"({"DROID":{"autonomy":null}})", "DROID.autonomy: invalid type: null, expected a string"},
      {R"({"DROID":{"autonomy":"full"}})",
       "DROID.autonomy: unknown variant `full`, expected one of `normal`, `low`, `medium`, `high`, "
       "`skip-permissions-unsafe`"},
      {R"({"DROID":{"autonomy":"Low"}})",
       "DROID.autonomy: unknown variant `Low`, expected one of `normal`, `low`, `medium`, `high`, "
       "`skip-permissions-unsafe`"},
      {R"({"DROID":{"reasoning_effort":"xhigh"}})",
       "DROID.reasoning_effort: unknown variant `xhigh`, expected one of `none`, `dynamic`, `off`, `low`, `medium`, "
       "`high`"},
      {R"({"DROID":{"model":"a","model":"a"}})", "DROID: duplicate field `model`"},
      {R"({"CURSOR_AGENT":{"model":"a","model":"b"}})", "CURSOR_AGENT: duplicate field `model`"},
      {R"({"OPENCODE":{"auto_approve":null}})", "OPENCODE.auto_approve: invalid type: null, expected a boolean"},
      {R"({"COPILOT":{"allow_tool":["a"]}})", "COPILOT.allow_tool: invalid type: sequence, expected a string"},
      {R"({"CURSOR_AGENT":{"force":"yes"}})", "CURSOR_AGENT.force: invalid type: string \"yes\", expected a boolean"},
      {R"({"GEMINI":{"additional_params":"-v"}})",
       "GEMINI.additional_params: invalid type: string \"-v\", expected a sequence"},
      {R"({"CODEX":[]})", "CODEX: invalid type: sequence, expected struct Codex"},
      {R"({"DROID":"x"})", "DROID: invalid type: string \"x\", expected struct Droid"},
      {R"("CURSOR_AGENT")", "invalid type: unit variant, expected struct CursorAgent"},
      {R"({"CLAUDE_CODE":{},"AMP":{}})", "invalid value: map, expected map with a single key"},
      {R"({"Claude_Code":{}})",
       "unknown variant `Claude_Code`, expected one of `CLAUDE_CODE`, `AMP`, `GEMINI`, `CODEX`, `OPENCODE`, "
       "`CURSOR`, `CURSOR_AGENT`, `QWEN_CODE`, `COPILOT`, `DROID`"},
  };
  for (const auto& c : cases) {
    auto agent = from_json<CodingAgent>(c.json);
    ASSERT_FALSE(agent) << c.json;
    // The full text is compared, including the order of the listed variants, so adding or
    // reordering an enumerator changes these rows.
    EXPECT_EQ(agent.error().to_string(), c.expected) << c.json;
  }
}

// Each alternative is built directly, so this also ties the variant's order to BaseCodingAgent: if
// the two orders drifted apart, the index would select another agent's list.
TEST(CodingAgent, BaseAgentDisplayAndCapabilities) {
  using enum BaseAgentCapability;
  // One row for each alternative; the order inside a list matters, since vectors are compared
  // element by element.
  const std::pair<CodingAgent, std::vector<BaseAgentCapability>> cases[] = {
      {agents::claude_code::ClaudeCode{}, {SESSION_FORK, CONTEXT_USAGE}},
      {agents::amp::Amp{}, {SESSION_FORK}},
      {agents::gemini::Gemini{}, {SESSION_FORK}},
      {agents::codex::Codex{}, {SESSION_FORK, SETUP_HELPER, CONTEXT_USAGE}},
      {agents::opencode::Opencode{}, {SESSION_FORK, CONTEXT_USAGE}},
      {agents::cursor_agent::CursorAgent{}, {SETUP_HELPER}},
      {agents::qwen_code::QwenCode{}, {SESSION_FORK}},
      {agents::copilot::Copilot{}, {}},
      {agents::droid::Droid{}, {}},
  };
  for (const auto& [agent, expected] : cases) {
    EXPECT_EQ(agent.capabilities(), expected) << to_string(agent);
    // The text of a configuration and of its enumerator must agree.
    EXPECT_EQ(to_string(agent), to_string(agent.base_agent()));
  }
  // The written key is the full one, although CURSOR is also accepted on reading.
  EXPECT_EQ(to_string(CodingAgent(agents::cursor_agent::CursorAgent{})), "CURSOR_AGENT");
  // Capabilities are written under their enumerator names, so renaming one changes the JSON.
  EXPECT_EQ(to_json(capabilities(BaseCodingAgent::CODEX)), R"(["SESSION_FORK","SETUP_HELPER","CONTEXT_USAGE"])");
}

// The share count reveals who keeps the handle: one for owner, one for approvals, and one more for
// each configuration that stores it.
TEST(CodingAgent, ApprovalsAreKeptOnlyByAgentsThatAskAndNeverCompared) {
  // The handle below shares ownership of this int but points to null, so no approval service has
  // to be built.
  auto owner = std::make_shared<int>();
  // Only the share count matters here; the handle is never used.
  const std::shared_ptr<ExecutorApprovalService> approvals(owner, nullptr);

  CodingAgent codex = agents::codex::Codex{};
  codex.attach_approvals(approvals);
  // owner, approvals and the copy inside codex make three; the by-value parameter was moved from,
  // so it adds none.
  EXPECT_EQ(owner.use_count(), 3);
  // Two configurations that differ only in the handle are equal, and the handle does not reach the
  // JSON either.
  EXPECT_EQ(codex, CodingAgent(agents::codex::Codex{})) << "the handle is not part of the value";
  EXPECT_EQ(to_json(codex), R"({"CODEX":{"append_prompt":null}})");
  // Attaching null releases the stored handle and brings the count back to two, the baseline that
  // the checks below rely on.
  codex.attach_approvals(nullptr);
  EXPECT_EQ(owner.use_count(), 2) << "a new handle replaces the old";

  // These three have no place for the handle, so the count must still be two once the call is
  // over.
  for (CodingAgent agent : {CodingAgent(agents::amp::Amp{}), CodingAgent(agents::cursor_agent::CursorAgent{}),
                            CodingAgent(agents::droid::Droid{})}) {
    agent.attach_approvals(approvals);
    EXPECT_EQ(owner.use_count(), 2) << to_string(agent);
  }
  CodingAgent claude = agents::claude_code::ClaudeCode{};
  claude.attach_approvals(approvals);
  // Three again, which holds only because codex gave up its share above.
  EXPECT_EQ(std::get<agents::claude_code::ClaudeCode>(claude).approval_service.service.use_count(), 3);
}

// The appended text must bring its own leading space, as in the last case; an unset and an empty
// addition both leave the prompt as it was.
TEST(AppendPrompt, CombinePromptAppendsWithoutASeparator) {
  EXPECT_EQ(AppendPrompt{}.combine_prompt("Fix it"), "Fix it");
  EXPECT_EQ(AppendPrompt{""}.combine_prompt("Fix it"), "Fix it");
  EXPECT_EQ(AppendPrompt{" then test."}.combine_prompt("Fix it"), "Fix it then test.");
}

}  // namespace
}  // namespace zq::executors
