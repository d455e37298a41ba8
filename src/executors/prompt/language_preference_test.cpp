#include "executors/prompt/language_preference.h"

#include <gtest/gtest.h>

#include "executors/prompt/butler_context.h"

namespace zq::executors {
namespace {

std::string sentence(const std::string& language) {
  return "You MUST respond in " + language +
         ". All your text output — explanations, status updates, error messages, commit messages, and PR "
         "descriptions — must be in " +
         language + ". Only code, file paths, technical identifiers, and terminal commands remain in their original "
                    "language.";
}

TEST(LanguagePreference, WrapsThePromptOnceForEveryLanguageButEnglish) {
  struct Case {
    std::string prompt, language, want;
  };
  const std::string korean = std::string(native_language_instruction("Korean"));
  const Case cases[] = {
      {"Fix it.", "", "Fix it."},
      {"Fix it.", "English", "Fix it."},
      {"[Language Preference]\nalready", "French", "[Language Preference]\nalready"},
      {"Fix it.", "english", "[Language Preference]\n\n\n" + sentence("english") + "\n\nFix it."},
      {"Fix it.", "German", "[Language Preference]\n\n\n" + sentence("German") + "\n\nFix it."},
      {"Fix it.", "Korean", "[Language Preference]\n" + korean + "\n\n" + sentence("Korean") + "\n\nFix it."},
      {"Note: [Language Preference] later", "Simplified Chinese",
       "[Language Preference]\n" + std::string(native_language_instruction("Simplified Chinese")) + "\n\n" +
           sentence("Simplified Chinese") + "\n\nNote: [Language Preference] later"},
  };
  for (const auto& c : cases) EXPECT_EQ(inject_language_preference(c.prompt, c.language), c.want) << c.language;
  EXPECT_TRUE(korean.starts_with("한국어로 응답해야 합니다."));
  EXPECT_TRUE(native_language_instruction("Spanish").starts_with("DEBES responder en español."));
  EXPECT_TRUE(native_language_instruction("Traditional Chinese").starts_with("你必須使用繁體中文回覆。"));
  EXPECT_EQ(native_language_instruction("spanish"), "");
}

TEST(ButlerContext, PutsTheRolePromptFirst) {
  ExecutionEnv env(RepoContext{}, false, "", "");
  EXPECT_EQ(inject_butler_context("Hi", env), "Hi");
  env.butler_prompt = "";
  EXPECT_EQ(inject_butler_context("Hi", env), "Hi");
  env.butler_prompt = "Dispatch.";
  EXPECT_EQ(inject_butler_context("Hi", env), "Dispatch.\n\n---\n\n以下是用户的消息：\n\nHi");
}

}  // namespace
}  // namespace zq::executors
