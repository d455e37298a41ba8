/*
 * Checks which skill rules a prompt calls for, how the blocks are assembled, and how the result is
 * attached to a prompt. The tests follow the same path as a real prompt: text becomes flags, flags
 * choose blocks, and the environment supplies the port. Detection and injection are driven by
 * tables, so a new phrase or address form needs one more row. The block texts are matched by
 * titles and endpoints, which leaves the wording between them free to change.
 */
#include "executors/prompt/skill_context.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zq::executors {
namespace {

// Fills the struct by position, so the parameters must keep the order in which SkillContextFlags
// declares its members. Swapping two members there would still compile and silently change what
// each row expects.
SkillContextFlags flags(bool creation, bool app, bool canvas, bool python, bool capability, bool theme) {
  return {creation, app, canvas, python, capability, theme};
}

TEST(SkillContext, DetectsWhatThePromptTalksAboutInManyLanguages) {
  const SkillContextFlags none;
  const auto creation = flags(true, false, false, false, false, false);
  struct Case {
    std::string prompt;
    SkillContextFlags want;
  };
  // Expected flags include the implied ones. The Excalidraw row asks for a canvas and so also gets
  // app and creation; the machine-learning row never says "skill", yet Python brings creation with
  // it.
  const Case cases[] = {
      {"Fix the login form validation", none},
      {"You dispatch work.\n\n---\n\n以下是用户的消息：\n\nFix it.", none},
      {"Build a canvas editor skill with Excalidraw", flags(true, true, true, false, false, false)},
      {"Please write a plugin for the CRM", creation},
      {"Write the tests.\nLater, a skill would be nice", none},  // "." stops at the line end
      {"帮我创建一个天气技能", creation},
      {"幫我開發一個天氣外掛", creation},
      {"天気スキルを作成してください", creation},
      {"날씨 스킬을 만들어 줘", creation},
      {"Quiero crear una habilidad del clima", creation},
      {"Je veux créer une compétence météo", creation},
      {"Add an app skill with a UI panel", flags(true, true, false, false, false, false)},
      {"train a machine-learning model from requirements.txt", flags(true, false, false, true, false, false)},
      {"用白板画流程图并研究数据科学", flags(true, true, true, true, false, false)},
      {"Narrate it with text to speech from ElevenLabs", flags(false, false, false, false, true, false)},
      {"Génération d'images pour la page", flags(false, false, false, false, true, false)},
      {"Make the color scheme darker", flags(false, false, false, false, false, true)},
      {"テーマを変更して", flags(false, false, false, false, false, true)},
      {"cambia la fuente del título", flags(false, false, false, false, false, true)},
      {"themes and decorations", none},  // whole words only
  };
  for (const auto& c : cases) EXPECT_EQ(detect_skill_context_flags(c.prompt), c.want) << c.prompt;
}

TEST(SkillContext, BlocksFollowTheFlagsInOrderWithThePortFilledIn) {
  // With no flag set only the base block remains, so each endpoint below must come from it.
  const std::string base = build_skill_context_prompt("4321", {});
  EXPECT_TRUE(base.starts_with("\n[Zelqo Skill Platform]\n")) << base;
  // Only the port placeholder may disappear: {skill_id} and {executionId} are expected literally
  // below, as the agent fills them in itself.
  EXPECT_EQ(base.find("{port}"), std::string::npos);
  for (const char* endpoint :
       {"API base: http://127.0.0.1:4321", "http://127.0.0.1:4321/api/skills/search",
        "http://127.0.0.1:4321/api/skills/{skill_id}/enable", "http://127.0.0.1:4321/api/skills/reload",
        "http://127.0.0.1:4321/api/skills/auto-install", "http://127.0.0.1:4321/api/skills/create",
        "http://127.0.0.1:4321/api/skills/tools/execute", "http://127.0.0.1:4321/api/skills/tools/execute-async",
        "http://127.0.0.1:4321/api/skills/tools/executions/{executionId}", "--noproxy 127.0.0.1",
        "-H \"Authorization: Bearer $ZELQO_API_TOKEN\"",
        "Workflow (by priority — always search before creating):", "Go to Settings > Skills to configure."})
    EXPECT_NE(base.find(endpoint), std::string::npos) << endpoint;

  const std::string all = build_skill_context_prompt("80", flags(true, true, true, true, true, true));
  // Later titles start with two line feeds, one from the join and one from the block itself; the
  // first has only its own.
  const char* titles[] = {"\n[Zelqo Skill Platform]\n",     "\n\n[Skill Creation Rules]\n",
                          "\n\n[App Skill Creation Rules]\n", "\n\n[Canvas / Pencil Editor Skill Rules]\n",
                          "\n\n[Python Skill Creation Rules]\n", "\n\n[Capability Awareness]\n",
                          "\n\n[Theme Customization]\n"};
  std::size_t at = 0;
  for (const char* title : titles) {
    const auto found = all.find(title, at);
    ASSERT_NE(found, std::string::npos) << title;
    // Searching on from just past the last hit makes this a check of order as well as presence: a
    // block placed too early is no longer found.
    at = found + 1;
  }
  EXPECT_NE(all.find("POST http://127.0.0.1:80/api/skills/create"), std::string::npos);
  // The theme flag alone must not pull in the creation rules, unlike the app, canvas and Python
  // flags.
  const std::string theme_only = build_skill_context_prompt("80", flags(false, false, false, false, false, true));
  EXPECT_EQ(theme_only.find("\n[Skill Creation Rules]\n"), std::string::npos);
  EXPECT_NE(theme_only.find("[Theme Customization]"), std::string::npos);
}

TEST(SkillContext, InjectionAddressesLoopbackOnTheBackendsPort) {
  // Keeps the host's own settings out of the lookup, which matters most for the row without a
  // backend. The directory is declared first and therefore outlives the variable that points to
  // it.
  test::TempDir runtime;
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().c_str());
  test::ScopedEnv url("ZELQO_BACKEND_URL", nullptr), port("PORT", nullptr), mcp_port("MCP_PORT", nullptr),
      backend_port("BACKEND_PORT", nullptr);
  struct Case {
    std::optional<std::string> backend;
    std::optional<std::string> address;  // none: nothing injected
  };
  // The host is always replaced by loopback and only the port survives. Without an explicit port
  // the scheme decides, 443 for https and 80 for ws; gopher yields none, so the prompt stays
  // untouched.
  const Case cases[] = {
      {"  http://10.1.2.3:8080  ", "http://127.0.0.1:8080"},
      {"https://zelqo.internal", "http://127.0.0.1:443"},
      {"ws://[::1]", "http://127.0.0.1:80"},
      {"localhost:8080", std::nullopt},
      {"gopher://host", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ExecutionEnv env(RepoContext{}, false, "", "");
    if (c.backend) env.insert("ZELQO_BACKEND_URL", *c.backend);
    const std::string got = inject_skill_context_with_env("Do it.", env);
    if (!c.address) {
      EXPECT_EQ(got, "Do it.") << c.backend.value_or("(none)");
      continue;
    }
    EXPECT_TRUE(got.starts_with("Do it.\n[Zelqo Skill Platform]\n")) << got;
    // The closing line feed pins the whole port: without it, an expected port 80 would also match
    // 8080.
    EXPECT_NE(got.find("API base: " + *c.address + "\n"), std::string::npos) << *c.backend;
  }
}

}  // namespace
}  // namespace zq::executors
