/*
 * Checks what a Codex configuration turns into before it reaches the app server: command line
 * arguments, the JSON that opens a conversation, and the two texts that carry a language. The
 * configurations are written as JSON records and read by conversation_codex, so the tests cover
 * the reading of a record as well as what is built from it. The parameters come from
 * build_new_conversation_params and are then compared either as plain members or as sent JSON.
 */
#include "executors/agents/codex/conversation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "executors/agents/codex/config.h"
#include "executors/prompt/language_preference.h"
#include "executors/sdd/prompt.h"
#include "tests/support/agent_home.h"
#include "tests/support/temp_dir.h"
#include "utils/text/text.h"

namespace zq::executors::agents::codex {
namespace {

using Json = nlohmann::ordered_json;

// A record that does not read is reported with its JSON and replaced by a default Codex, so the
// calling test goes on and may report further mismatches that follow from this first one.
Codex conversation_codex(const Json& j) {
  auto config = utils::json::from_json<Codex>(j.dump());
  EXPECT_TRUE(config) << j.dump();
  return config.value_or(Codex{});
}

// With base_command_override set, the leading "-y" and package arguments disappear, as they belong
// to the default base command. "--oss" follows "app-server", and additional_params come last.
TEST(CodexConversation, CommandLine) {
  for (const auto& [record, args] : std::vector<std::pair<Json, std::vector<std::string>>>{
           {Json::object(), {"-y", "@openai/codex@0.98.0", "app-server"}},
           {{{"oss", false}}, {"-y", "@openai/codex@0.98.0", "app-server"}},
           {{{"oss", true}}, {"-y", "@openai/codex@0.98.0", "app-server", "--oss"}},
           {{{"oss", true}, {"base_command_override", "fake"}, {"additional_params", {"--x"}}},
            {"app-server", "--oss", "--x"}}}) {
    auto parts = conversation_codex(record).build_command_builder()->build();
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->args, args) << record.dump();
  }
}

TEST(CodexConversation, ParametersAsSent) {
  struct Case {
    Json record;
    Json expected;  // members checked; "absent" lists keys left out
  };
  // Full access to the disk leaves the approval policy null unless one is given, so
  // "danger-full-access" with "never" sends "never". "unless-trusted" is sent as "untrusted". A
  // summary of "none" is a real setting and stays in the config, while a summary format of "none"
  // is dropped from it.
  const std::vector<Case> cases{
      {Json::object(),
       {{"model", nullptr},
        {"modelProvider", nullptr},
        {"profile", nullptr},
        {"cwd", "/w/repo"},
        {"approvalPolicy", "on-request"},
        {"sandbox", "workspace-write"},
        {"config", nullptr},
        {"baseInstructions", nullptr},
        {"includeApplyPatchTool", nullptr}}},
      {{{"sandbox", "danger-full-access"}}, {{"approvalPolicy", nullptr}, {"sandbox", "danger-full-access"}}},
      {{{"sandbox", "danger-full-access"}, {"ask_for_approval", "never"}}, {{"approvalPolicy", "never"}}},
      {{{"sandbox", "read-only"}, {"ask_for_approval", "unless-trusted"}},
       {{"approvalPolicy", "untrusted"}, {"sandbox", "read-only"}}},
      {{{"sandbox", "auto"}, {"ask_for_approval", "on-failure"}}, {{"approvalPolicy", "on-failure"}}},
      {{{"model", "m"}, {"profile", "p"}, {"model_provider", "mp"}, {"base_instructions", "b"},
        {"include_apply_patch_tool", false}},
       {{"model", "m"}, {"modelProvider", "mp"}, {"profile", "p"}, {"baseInstructions", "b"}, {"includeApplyPatchTool", false}}},
      {{{"model_reasoning_effort", "xhigh"}, {"model_reasoning_summary", "none"}, {"model_reasoning_summary_format", "none"}},
       {{"config", {{"model_reasoning_effort", "xhigh"}, {"model_reasoning_summary", "none"}}}}},
      {{{"model_reasoning_summary_format", "experimental"}},
       {{"config", {{"model_reasoning_summary_format", "experimental"}}}}},
  };
  for (const auto& c : cases) {
    const Json sent = conversation_codex(c.record).build_new_conversation_params("/w/repo", "English").to_json().get();
    // Just the keys a case lists are compared. at() throws on a missing key, so an expected null
    // demands a key that is present with the value null, not one left out.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(sent.at(key), value) << c.record.dump() << " " << key;
    EXPECT_FALSE(sent.contains("developerInstructions")) << c.record.dump();
    EXPECT_FALSE(sent.contains("compactPrompt")) << c.record.dump();
  }
  // ordered_json keeps insertion order, so this list checks the order of the keys as well as their
  // presence.
  std::vector<std::string> keys;
  // items() refers into the object it is called on, so the value is kept in a variable for the
  // length of the loop.
  const auto bare = conversation_codex(Json::object()).build_new_conversation_params("/w", "").to_json();
  for (const auto& [key, value] : bare.get().items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "modelProvider", "profile", "cwd", "approvalPolicy", "sandbox",
                                             "config", "baseInstructions", "includeApplyPatchTool"}));
}

// A server becomes one flat key with a dot in it, "mcp_servers.zelqo", not an object nested under
// "mcp_servers". It comes after the settings already in the config, and comparing ordered objects
// checks that order too.
TEST(CodexConversation, ARunsOwnMcpServersAreOverridesOfItsConversationOnly) {
  auto params = conversation_codex({{"model_reasoning_effort", "low"}}).build_new_conversation_params("/w", "");
  params.mcp_servers = utils::json::Value(Json{{"zelqo", {{"command", "/bin/tts"}, {"env", {{"ZELQO_EXECUTION_ID", "e1"}}}}}});
  EXPECT_EQ(params.to_json().get()["config"],
            (Json{{"model_reasoning_effort", "low"},
                  {"mcp_servers.zelqo", {{"command", "/bin/tts"}, {"env", {{"ZELQO_EXECUTION_ID", "e1"}}}}}}));
  // Without other settings the config would be null; a server alone is enough to create it, in
  // both forms of the parameters.
  auto bare = conversation_codex(Json::object()).build_new_conversation_params("/w", "");
  bare.mcp_servers = utils::json::Value(Json{{"t", {{"command", "t"}}}});
  EXPECT_EQ(bare.to_json().get()["config"], (Json{{"mcp_servers.t", {{"command", "t"}}}}));
  EXPECT_EQ(bare.to_thread_json().get()["config"], (Json{{"mcp_servers.t", {{"command", "t"}}}}));
}

TEST(CodexConversation, InstructionsAndFlags) {
  // The SDD prompt goes first and the user's instructions follow after a blank line; the joined
  // text is trimmed.
  const auto sdd = conversation_codex({{"sdd", true}, {"developer_instructions", "Mine."}})
                       .build_new_conversation_params("/w", "English");
  EXPECT_EQ(sdd.developer_instructions, std::string(utils::trim_whitespace(sdd::build_sdd_system_prompt() + "\n\nMine.")));
  EXPECT_TRUE(sdd.developer_instructions->starts_with(sdd::build_sdd_system_prompt().substr(0, 40)));
  EXPECT_EQ(conversation_codex({{"sdd", true}}).build_new_conversation_params("/w", "English").developer_instructions,
            std::string(utils::trim_whitespace(sdd::build_sdd_system_prompt())));
  // A compaction prompt of whitespace counts as none.
  EXPECT_FALSE(conversation_codex({{"compact_prompt", "  \n "}}).build_new_conversation_params("/w", "English").compact_prompt);

  // Approval is automatic just when full access comes without a policy of its own: an explicit
  // "never" turns it off again.
  EXPECT_TRUE(conversation_codex({{"sandbox", "danger-full-access"}}).auto_approve());
  EXPECT_FALSE(conversation_codex({{"sandbox", "danger-full-access"}, {"ask_for_approval", "never"}}).auto_approve());
  EXPECT_FALSE(conversation_codex(Json::object()).auto_approve());
  // The sdd flag alone is enough for plan mode.
  EXPECT_TRUE(conversation_codex({{"sdd", true}}).plan_mode());
  EXPECT_TRUE(conversation_codex({{"plan", true}}).plan_mode());
  EXPECT_FALSE(conversation_codex({{"plan", false}}).plan_mode());
}

TEST(CodexConversation, LanguageTexts) {
  // A language other than English gives a text even when the user has no instructions.
  const auto korean = compose_codex_developer_instructions(std::nullopt, "Korean");
  ASSERT_TRUE(korean);
  EXPECT_TRUE(korean->starts_with(std::string(native_language_instruction("Korean")) +
                                  "\n\n[CRITICAL LANGUAGE REQUIREMENT \xE2\x80\x94 HIGHEST PRIORITY"))
      << *korean;
  EXPECT_NE(korean->find("You MUST use Korean for every user-visible text artifact produced in this session.\n\n"
                         "This includes ALL of the following:\n1. Assistant responses"),
            std::string::npos);
  EXPECT_TRUE(korean->ends_with("Before sending any visible text, self-check that it is written in Korean."));
  // The user's own instructions stay last, one blank line after the language block.
  EXPECT_TRUE(compose_codex_developer_instructions("Mine.", "Korean")->ends_with("written in Korean.\n\nMine."));
  // An empty language and English add nothing: no instructions stay absent, and given ones are
  // just trimmed.
  for (const char* language : {"", "English"}) {
    EXPECT_FALSE(compose_codex_developer_instructions(std::nullopt, language)) << language;
    EXPECT_EQ(compose_codex_developer_instructions(" Mine. ", language), "Mine.") << language;
    EXPECT_FALSE(compose_codex_compact_prompt(std::nullopt, language)) << language;
  }
  EXPECT_EQ(compose_codex_compact_prompt("Summarise.", "Korean"),
            "Current required response language: Korean.\n"
            "When compacting this conversation, preserve that language requirement explicitly.\n"
            "Write the compaction summary in Korean.\n"
            "State clearly that all future assistant responses, reasoning summaries, plan updates, and todo items "
            "must remain in Korean.\n"
            "Do not switch the session back to English unless the required language is English.\n\nSummarise.");
}

TEST(CodexConversation, CodexHomeOfBlanksFallsBackToTheHomeDirectory) {
  test::AgentHome home;
  EXPECT_EQ(codex_home(), home.path() / ".codex");
  // Blanks are treated like an unset variable. This value is still in scope when the real path is
  // set below; that path is then returned as given, with no ".codex" added.
  test::ScopedEnv blank("CODEX_HOME", " \t ");
  EXPECT_EQ(codex_home(), home.path() / ".codex");
  test::ScopedEnv set("CODEX_HOME", "/somewhere/codex");
  EXPECT_EQ(codex_home(), std::filesystem::path("/somewhere/codex"));
}

}  // namespace
}  // namespace zq::executors::agents::codex
