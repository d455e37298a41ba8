/*
 * Checks the argument lists, permission modes and added system prompts that a ClaudeCode
 * configuration leads to. Most configurations of the first two tests are JSON texts read through
 * the codec, so the key names are exercised along with the results. A command line is compared
 * whole, including the order of its arguments, while prompts are compared mostly by number, start
 * and end. The prompt tests work on a temporary directory, and one of them changes the same
 * configuration and environment step by step, so its blocks depend on their order.
 */
#include "executors/agents/claude_code/command_line.h"

#include <gtest/gtest.h>

#include <fstream>

#include "executors/sdd/prompt.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/json/record.h"

namespace zq::executors::agents::claude_code {
namespace {

namespace fs = std::filesystem;

// Expected in each command line after the permission, model and agent flags and before
// additional_params and the resume arguments. The comparison is exact, so a moved flag fails the
// cases.
const std::vector<std::string> kClaudeStreamFlags{"--verbose",
                                            "--output-format=stream-json",
                                            "--input-format=stream-json",
                                            "--include-partial-messages",
                                            "--replay-user-messages",
                                            "--disallowedTools=AskUserQuestion"};

// Takes `a` by value, so the shared lists `npx` and `bypass` stay unchanged from one case to the
// next while nested calls append part after part.
std::vector<std::string> claude_cat_args(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// With dangerously_skip_permissions, neither the prompt tool nor a permission mode is passed, even
// though that case also sets plan. An override is split into words: "/opt/my claude" gives the
// program "/opt/my" and the first argument "claude". Quotes hold a word together, so "--foo 'a b'"
// becomes "--foo" and "a b", placed before the resume arguments.
TEST(ClaudeCommandLine, ArgumentsOfEachConfiguration) {
  const std::vector<std::string> npx{"-y", "@anthropic-ai/claude-code@2.1.45"};
  const std::vector<std::string> bypass{"-p", "--permission-prompt-tool=stdio", "--permission-mode=bypassPermissions"};
  const struct {
    const char* config;
    // Handed to build(), which puts them after everything that comes from the configuration.
    std::vector<std::string> extra;
    std::string program;
    std::vector<std::string> args;
    // Sum over both warning texts: 1 for the override case, 1 for plan together with approvals, 0
    // elsewhere.
    int warnings;
  } cases[] = {
      {"{}", {}, "npx", claude_cat_args(claude_cat_args(npx, bypass), kClaudeStreamFlags), 0},
      {R"({"dangerously_skip_permissions":true,"model":"opus","agent":"rev","plan":true})",
       {},
       "npx",
       claude_cat_args(claude_cat_args(npx, {"-p", "--dangerously-skip-permissions", "--model", "opus", "--agent", "rev"}),
                kClaudeStreamFlags),
       0},
      {R"({"claude_code_router":true})",
       {},
       "npx",
       claude_cat_args(claude_cat_args({"-y", "@musistudio/claude-code-router@1.0.66", "code"}, bypass), kClaudeStreamFlags),
       0},
      {R"({"claude_code_router":false,"base_command_override":"/opt/my claude"})",
       {},
       "/opt/my",
       claude_cat_args(claude_cat_args({"claude"}, bypass), kClaudeStreamFlags),
       1},
      {R"({"additional_params":["--foo 'a b'","--bar"]})",
       resume_arguments("s-1", std::nullopt),
       "npx",
       claude_cat_args(claude_cat_args(claude_cat_args(npx, bypass), kClaudeStreamFlags), {"--foo", "a b", "--bar", "--resume", "s-1"}),
       0},
      // Started in the mode they run in, which root may use too.
      {R"({"plan":true,"approvals":true})",
       resume_arguments("s-1", "m-2"),
       "npx",
       claude_cat_args(claude_cat_args(claude_cat_args(npx, {"-p", "--permission-prompt-tool=stdio", "--permission-mode=plan"}),
                                       kClaudeStreamFlags),
                       {"--resume", "s-1", "--resume-session-at", "m-2"}),
       1},
      {R"({"approvals":true})",
       {},
       "npx",
       claude_cat_args(claude_cat_args(npx, {"-p", "--permission-prompt-tool=stdio", "--permission-mode=default"}),
                       kClaudeStreamFlags),
       0},
      {R"({"sdd":true})",
       {},
       "npx",
       claude_cat_args(claude_cat_args(npx, {"-p", "--permission-prompt-tool=stdio", "--permission-mode=plan"}),
                       kClaudeStreamFlags),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto config = utils::json::from_json<ClaudeCode>(c.config);
    ASSERT_TRUE(config);
    // Set up before build_command_builder(), so that warnings logged while building are counted,
    // and anew for each case.
    test::LogCapture log;
    auto builder = config->build_command_builder();
    ASSERT_TRUE(builder);
    auto parts = builder->build(c.extra);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->program, c.program);
    EXPECT_EQ(parts->args, c.args);
    EXPECT_EQ(log.count("base_command_override is set") + log.count("Both plan and approvals"), c.warnings);
  }

  // An unclosed quote is refused already by build_command_builder(), before build() is reached.
  ClaudeCode broken;
  broken.cmd.additional_params = std::vector<std::string>{"'unclosed"};
  EXPECT_FALSE(broken.build_command_builder());
}

// plan and sdd win over approvals, and dangerously_skip_permissions does not change the mode: with
// approvals it is still default_. A plan of false counts like an absent one.
TEST(ClaudeCommandLine, PermissionModeFollowsPlanSddAndApprovals) {
  const std::pair<const char*, PermissionMode> cases[] = {
      {"{}", PermissionMode::bypassPermissions},
      {R"({"plan":true,"approvals":true})", PermissionMode::plan},
      {R"({"sdd":true})", PermissionMode::plan},
      {R"({"approvals":true})", PermissionMode::default_},
      {R"({"approvals":true,"dangerously_skip_permissions":true})", PermissionMode::default_},
      {R"({"plan":false,"dangerously_skip_permissions":true})", PermissionMode::bypassPermissions},
  };
  for (const auto& [json, mode] : cases) EXPECT_EQ(permission_mode_for(*utils::json::from_json<ClaudeCode>(json)), mode) << json;
}

// The same config and env go through three states: English, Korean with SDD and a butler prompt,
// then Klingon with both taken away again. The full order is language block, SDD, memory protocol,
// butler prompt, reminder.
TEST(ClaudeSystemPrompts, LanguageBlocksAndTheirOrder) {
  test::TempDir dir;
  ExecutionEnv env(RepoContext{dir.path(), {}}, false, "", "English");
  ClaudeCode config;
  // English: only the memory protocol.
  EXPECT_EQ(appended_system_prompts(config, env), std::vector{build_memory_system_prompt()});
  // The last test relies on the empty case: its environment has no language and expects no
  // language block.
  EXPECT_FALSE(build_language_system_prompt(""));
  EXPECT_FALSE(build_language_system_prompt("English"));

  // A language with a native instruction: the language prompt first, the reminder last.
  env.commit_language = "Korean";
  config.sdd = true;
  env.butler_prompt = "You are the butler.";
  auto prompts = appended_system_prompts(config, env);
  // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(prompts.size(), 5u);
  EXPECT_TRUE(prompts[0].starts_with("한국어로 응답해야 합니다."));
  // The English block follows the native sentence after a blank line and names the language as it
  // stands in commit_language.
  EXPECT_NE(prompts[0].find("\n\n[CRITICAL LANGUAGE REQUIREMENT — HIGHEST PRIORITY — NON-NEGOTIABLE]\nYou MUST respond "
                            "in Korean. This instruction"),
            std::string::npos);
  EXPECT_TRUE(prompts[0].ends_with("SELF-CHECK: Before generating your response, verify: \"Am I responding in Korean?\" "
                                   "If not, restart your response in Korean."));
  EXPECT_EQ(prompts[1], sdd::build_sdd_system_prompt());
  EXPECT_EQ(prompts[2], build_memory_system_prompt());
  EXPECT_EQ(prompts[3], "You are the butler.");
  EXPECT_TRUE(prompts[4].starts_with("[Language Reminder]\n한국어로"));

  // A language without a native instruction: no reminder, the prompt starts with two line feeds.
  env.commit_language = "Klingon";
  // An empty butler prompt adds no entry. With sdd reset and no reminder, two of the five texts
  // remain: the language block and the memory protocol.
  env.butler_prompt = "";
  config.sdd.reset();
  prompts = appended_system_prompts(config, env);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_TRUE(prompts[0].starts_with("\n\n[CRITICAL LANGUAGE REQUIREMENT"));

  const auto memory = build_memory_system_prompt();
  // Size in bytes and number of line feeds stand in for comparing the whole text, so an edit to it
  // usually needs new numbers here. The 27 line feeds make 28 lines, as the last one has none.
  EXPECT_EQ(memory.size(), 1450u);
  EXPECT_EQ(std::count(memory.begin(), memory.end(), '\n'), 27);
  EXPECT_TRUE(memory.starts_with("## Memory Protocol\nYou have access"));
  EXPECT_TRUE(memory.ends_with("You can call `zelqo_kg_reindex` to refresh stale file indexes."));
}

TEST(ClaudeSystemPrompts, VerificationComesBeforeTheMemoryProtocol) {
  test::TempDir dir;
  fs::create_directories(dir / "repo");
  // The temporary stream closes at the end of this statement, so the marker file is written out
  // before the prompts are built from it.
  std::ofstream(dir / "repo" / "Cargo.toml") << "[package]\nname = \"x\"\n";
  ExecutionEnv env(RepoContext{dir.path(), {"repo"}}, false, "", "");
  const auto prompts = appended_system_prompts(ClaudeCode{}, env);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_TRUE(prompts[0].starts_with("[Closed-Loop Verification — Auto-Detected]\n"));
  EXPECT_TRUE(prompts[0].ends_with("\n\nNote: This was auto-generated from your project structure. To customize, add "
                                   "verification instructions to your CLAUDE.md or AGENTS.md."));
  EXPECT_EQ(prompts[1], build_memory_system_prompt());
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
