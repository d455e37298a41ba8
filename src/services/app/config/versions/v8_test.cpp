/*
 * Runs whole settings texts through the version 8 entry point and checks the resulting record, the
 * fallback flag and the captured log lines. Texts come from the sample files, mostly with one or
 * two keys edited, so each case isolates the change that sends it down another path of the chain.
 * Expected log lines are compared in order, which also shows which steps ran. The last two tests
 * cover texts that no reader accepts and make sure their values stay out of the log.
 */
#include "services/app/config/versions/v8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "services/app/config/sample_configs_test.h"
#include "tests/support/log_capture.h"
#include "utils/json/record.h"

namespace zq::services::config::v8 {
namespace {

using spdlog::level::level_enum;
using test::LogLine;

// Parses the sample, lets the callback alter it and writes it back. The ordered JSON type keeps
// the keys in the sample's order, so only the edited part differs.
std::string edit(const char* sample, const std::function<void(nlohmann::ordered_json&)>& change) {
  auto doc = nlohmann::ordered_json::parse(sample);
  change(doc);
  return doc.dump();
}

// The version 8 record the chain yields when nothing could be read.
Config upgraded_defaults() {
  // Written out as JSON rather than built with Config::defaults(), so a changed default in the
  // chain shows up as a mismatch. Keys left out here take the member initializers or stay absent.
  auto r = utils::json::from_json<Config>(
      R"({"config_version":"v8","theme":"SYSTEM","executor_profile":{"executor":"CLAUDE_CODE"},)"
      R"("disclaimer_acknowledged":false,"onboarding_acknowledged":false,)"
      R"("notifications":{"sound_enabled":true,"push_enabled":true,"sound_file":"COW_MOOING"},)"
      R"("editor":{"editor_type":"VS_CODE"},"github":{"default_pr_base":"main"},"analytics_enabled":true,)"
      R"("show_release_notes":false})");
  return *r;
}

// Config declares no operator==, so the tests compare records by their written text.
std::string json(const Config& c) { return utils::json::to_json(c); }

TEST(SettingsUpgrade, CurrentVersionEightComesBackUnchangedAndSilently) {
  test::LogCapture log;
  auto [c, fell_back] = Config::from(samples::kV8);
  EXPECT_FALSE(fell_back);
  // The expected record comes straight from the reader, so any change made by the chain itself
  // would fail here.
  EXPECT_EQ(json(c), json(*utils::json::from_json<Config>(samples::kV8)));
  // The initializer is false, so true proves that the value came from the text.
  EXPECT_TRUE(c.remote_onboarding_acknowledged);
  EXPECT_TRUE(log.lines().empty());
}

TEST(SettingsUpgrade, VersionSevenGainsTheVersionEightDefaults) {
  test::LogCapture log;
  auto [c, fell_back] = Config::from(samples::kV7);
  EXPECT_FALSE(fell_back);
  // The version 7 reader accepts the sample without logging, which leaves just the line of the
  // last step.
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{{level_enum::info, "Config upgraded to v8"}}));
  EXPECT_EQ(c.config_version, "v8");
  EXPECT_EQ(c.theme, v7::ThemeMode::DARK);
  EXPECT_EQ(c.executor_profile.executor, executors::BaseCodingAgent::GEMINI);
  EXPECT_FALSE(c.analytics_enabled) << "false stays false";
  EXPECT_FALSE(c.remote_onboarding_acknowledged);
  EXPECT_EQ(c.language, UiLanguage::FR);
  EXPECT_EQ(c.git_branch_prefix, "feat");
  EXPECT_EQ(c.showcases.seen_features, (std::vector<std::string>{"kanban", "diffs"}));
  EXPECT_EQ(c.editor.remote_ssh_host, "box");
  EXPECT_EQ(c.github.oauth_token, "gho_v7secret");
  EXPECT_EQ(c.last_app_version, "0.7.2");
  EXPECT_TRUE(c.show_release_notes);
  // The version 7 record has no member for these settings, so the values come from the version 8
  // initializers.
  EXPECT_TRUE(c.pr_auto_description_enabled);
  EXPECT_TRUE(c.commit_reminder_enabled);
  EXPECT_EQ(c.send_message_shortcut, SendMessageShortcut::ModifierEnter);
  EXPECT_FALSE(c.commit_language);

  // Null leaves the version 7 optional empty, and value_or(true) then fills it in.
  auto unset = Config::from(edit(samples::kV7, [](auto& d) { d["analytics_enabled"] = nullptr; }));
  EXPECT_TRUE(unset.config.analytics_enabled) << "an analytics choice never made becomes true";
}

TEST(SettingsUpgrade, VersionSixMapsColourThemesAndTakesOverItsSettings) {
  test::LogCapture log;
  auto [c, fell_back] = Config::from(samples::kV6);
  EXPECT_FALSE(fell_back);
  // The theme is mapped before the version 7 line is logged, and the version 8 step comes last.
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{{level_enum::info, "Migrating color theme Blue to System theme"},
                                               {level_enum::info, "Config upgraded to v7"},
                                               {level_enum::info, "Config upgraded to v8"}}));
  EXPECT_EQ(c.theme, v7::ThemeMode::SYSTEM);
  EXPECT_EQ(c.executor_profile.variant, "HIGH");
  EXPECT_EQ(c.notifications, (NotificationConfig{false, true, SoundFile::ROOSTER}));
  EXPECT_EQ(c.editor.editor_type, EditorType::ZED);
  EXPECT_EQ(c.github.pat, "ghp_v6secret");
  // The user's own base branch has to survive; "main" here would mean that the defaults had
  // overwritten it.
  EXPECT_EQ(c.github.default_pr_base, "develop");
  EXPECT_TRUE(c.analytics_enabled);
  EXPECT_EQ(c.workspace_dir, "~/work");
  EXPECT_EQ(c.language, UiLanguage::BROWSER);
  // Version 6 has no prefix key, so this is the default set by the initializer.
  EXPECT_EQ(c.git_branch_prefix, "zelqo");
  EXPECT_TRUE(c.showcases.seen_features.empty());
}

TEST(SettingsUpgrade, AnyOtherTagIsReadAsVersionSix) {
  // "V7" and "v7 " are near misses: the tag is compared exactly, without trimming or folding case.
  for (const char* tag : {"v3", "V7", "v7 ", "anything"}) {
    test::LogCapture log;
    auto [c, fell_back] = Config::from(edit(samples::kV6, [&](auto& d) {
      d["config_version"] = tag;
      // LIGHT exists in both theme enums, so no theme migration line is added to the two counted
      // below.
      d["theme"] = "LIGHT";
    }));
    EXPECT_FALSE(fell_back) << tag;
    EXPECT_EQ(c.theme, v7::ThemeMode::LIGHT) << tag;
    EXPECT_EQ(c.github.pat, "ghp_v6secret") << tag;
    EXPECT_EQ(log.lines().size(), 2u) << tag << ": upgraded to v7, then to v8";
  }
  // Version 7 keys under a version 6 tag are read by the version 6 reader.
  auto [c, fell_back] = Config::from(edit(samples::kV7, [](auto& d) { d["config_version"] = "v6"; }));
  EXPECT_FALSE(fell_back);
  // The sample's "feat" is lost, since the version 6 record has no such member and its reader
  // passes over the key. The language below is kept because version 6 knows it.
  EXPECT_EQ(c.git_branch_prefix, "zelqo");
  EXPECT_TRUE(c.showcases.seen_features.empty());
  EXPECT_EQ(c.language, UiLanguage::FR);
}

TEST(SettingsUpgrade, TextNoReaderTakesGivesTheDefaults) {
  // Still tagged "v7", but both the version 7 and the version 6 reader require this key.
  const std::string no_github = edit(samples::kV7, [](auto& d) { d.erase("github"); });
  const std::string v8_tagged_v7 = edit(samples::kV8, [](auto& d) { d["config_version"] = "v7"; });
  // PURPLE is a valid version 6 theme, so the reported error is the missing version 6 key and not
  // the theme.
  const std::string v8_purple = edit(samples::kV8, [](auto& d) { d["theme"] = "PURPLE"; });
  const std::string v8_without_analytics = edit(samples::kV8, [](auto& d) { d.erase("analytics_enabled"); });
  const std::string v8_null_analytics = edit(samples::kV8, [](auto& d) { d["analytics_enabled"] = nullptr; });
  struct Case {
    std::string text;
    std::string error;  // what the version 6 reader says
  } cases[] = {
      {"", "parse error at line 1, column 1"},
      {"not json", "parse error at line 1, column 2"},
      {"[1, 2]", "invalid type: sequence, expected struct Config"},
      {no_github, "missing field `github`"},
      {v8_tagged_v7, "missing field `github_login_acknowledged`"},
      {v8_purple, "missing field `github_login_acknowledged`"},
      {v8_without_analytics, "missing field `github_login_acknowledged`"},
      {v8_null_analytics, "missing field `github_login_acknowledged`"},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    auto [config, fell_back] = Config::from(c.text);
    EXPECT_TRUE(fell_back) << c.text;
    EXPECT_EQ(json(config), json(upgraded_defaults())) << c.text;
    const auto lines = log.lines();
    // Two error lines and a warning from the version 7 step, then the upgrade line of version 8,
    // which runs on the defaults as well.
    ASSERT_EQ(lines.size(), 4u) << log.text();
    EXPECT_EQ(lines[0].level, level_enum::err);
    EXPECT_TRUE(lines[0].message.starts_with("❌ Failed to parse config: ")) << lines[0].message;
    EXPECT_NE(lines[0].message.find(c.error), std::string::npos) << lines[0].message;
    EXPECT_EQ(lines[1].level, level_enum::err);
    EXPECT_TRUE(lines[1].message.starts_with("   at line ")) << lines[1].message;
    EXPECT_EQ(lines[2].level, level_enum::warn);
    EXPECT_TRUE(lines[2].message.starts_with("Config migration failed: ")) << lines[2].message;
    EXPECT_TRUE(lines[2].message.ends_with(", using default")) << lines[2].message;
    EXPECT_EQ(lines[3], (LogLine{level_enum::info, "Config upgraded to v8"}));
  }
}

TEST(SettingsUpgrade, FailureLinesGiveThePositionButNoValueOfTheText) {
  struct Case {
    std::string text;
    std::string position;
  } cases[] = {
      {"{\n  \"github\": \"ghp_leaked\"\n}", "   at line 3, column 1"},
      {"{\"config_version\": \"v6\", \"github\": {\"pat\": \"ghp_leaked", "   at line 1, column 55"},
      {"{\"a\": \"ghp_leaked\" \"b\"}", "   at line 1, column 22"},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    Config::from(c.text);
    // Searches all captured lines, since the description is logged twice, as an error and in the
    // warning.
    EXPECT_EQ(log.text().find("ghp_leaked"), std::string::npos) << log.text();
    ASSERT_GE(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1].message, c.position) << log.text();
  }
}

}  // namespace
}  // namespace zq::services::config::v8
