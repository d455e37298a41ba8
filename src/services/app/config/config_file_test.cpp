/*
 * Runs loading and saving against real files in temporary directories, with the log captured. The
 * load tests cover upgrades, a missing file, unreadable content and a path that cannot be read;
 * the save tests cover key order, foreign keys, permissions and failure. Several tests load first
 * and save the result to the same path, because the two functions must agree on what may be
 * overwritten. The helper siblings() shows whether copies or temporary files were left behind.
 */
#include "services/app/config/config_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/app/config/sample_configs_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/json/record.h"

namespace zq::services::config {
namespace {

namespace fs = std::filesystem;
using spdlog::level::level_enum;
using test::LogLine;

void write(const fs::path& path, std::string_view text) {
  // Binary mode keeps the bytes as given, which the exact comparisons below rely on.
  std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files beside the settings whose names start with "config.json." (copies and
// temporary files).
std::vector<fs::path> siblings(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    // The lock file stays by design: saves serialise on it.
    if (e.path().filename().string().starts_with("config.json.") && e.path().filename() != "config.json.lock")
      out.push_back(e.path());
  return out;
}

// Comparing records as JSON text makes a failed check print the differing settings.
std::string json(const Config& c) { return utils::json::to_json(c); }

TEST(ConfigFile, LoadLogsWhatEachVersionNeeded) {
  struct Case {
    const char* name;
    const char* text;
    // The exact info lines expected, in order; the current version logs none.
    std::vector<std::string> info;
  } cases[] = {
      {"v9", samples::kV9, {}},
      {"v8", samples::kV8, {"Config upgraded to v9"}},
      {"v7", samples::kV7, {"Config upgraded to v8", "Config upgraded to v9"}},
      {"v6",
       samples::kV6,
       {"Migrating color theme Blue to System theme", "Config upgraded to v7", "Config upgraded to v8",
        "Config upgraded to v9"}},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so a copy made in one cannot be counted in the next.
    test::TempDir dir;
    write(dir / "config.json", c.text);
    // Capturing starts after the file is written, so it holds the lines of the load alone.
    test::LogCapture log;
    auto loaded = load_config_from_file(dir / "config.json");
    EXPECT_FALSE(loaded.file_unreadable) << c.name;
    std::vector<LogLine> expected;
    for (const auto& line : c.info) expected.push_back({level_enum::info, line});
    // The whole log is compared, so one extra line or a warning fails the case as well.
    EXPECT_EQ(log.lines(), expected) << c.name;
    EXPECT_EQ(loaded.config.config_version, "v9") << c.name;
    EXPECT_TRUE(siblings(dir.path()).empty()) << c.name << ": a readable file needs no copy";
  }
}

TEST(ConfigFile, VersionEightKeepsItsSettingsAndGainsTheNewOnes) {
  test::TempDir dir;
  write(dir / "config.json", samples::kV8);
  Config c = load_config_from_file(dir / "config.json").config;
  EXPECT_EQ(c.theme, ThemeMode::LIGHT);
  EXPECT_EQ(c.executor_profile.mode, executors::UnifiedAgentMode::PLAN);
  EXPECT_EQ(c.editor.custom_command, "vim -g");
  EXPECT_EQ(c.github.pat, "ghp_v8secret");
  EXPECT_FALSE(c.analytics_enabled);
  // The stored empty prefix is a choice of the user and must not turn into the default one.
  EXPECT_EQ(c.git_branch_prefix, "");
  EXPECT_FALSE(c.pr_auto_description_enabled);
  EXPECT_EQ(c.commit_reminder_prompt, "Commit!");
  EXPECT_EQ(c.send_message_shortcut, SendMessageShortcut::Enter);
  EXPECT_EQ(c.commit_language, UiLanguage::ZH_HANT);
  EXPECT_EQ(c.detected_browser_locale, "zh-TW");
  // The switches and the channels from here on are new in version 9 and take their initial values.
  EXPECT_FALSE(c.beta_workspaces);
  EXPECT_FALSE(c.beta_workspaces_invitation_sent);
  EXPECT_EQ(c.channels, ChannelsConfig{});

  ASSERT_TRUE(save_config_file(c, dir / "config.json"));
  auto saved = nlohmann::ordered_json::parse(read(dir / "config.json"));
  // The old file is still on disk during this save, so its retired key would come back as a 26th
  // if it counted as foreign.
  EXPECT_EQ(saved.size(), 25u) << "the retired remote_onboarding_acknowledged is not kept";
  EXPECT_EQ(saved["config_version"], "v9");
}

TEST(ConfigFile, MissingFileGivesTheDefaults) {
  test::TempDir dir;
  test::LogCapture log;
  auto loaded = load_config_from_file(dir / "config.json");
  // The result is the same as Config::defaults(), and the flag stays false so that the file may be
  // created.
  EXPECT_EQ(json(loaded.config), json(Config::defaults()));
  EXPECT_FALSE(loaded.file_unreadable);
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{{level_enum::info, "No config file found, creating one"}}));
}

// Content this build cannot read is copied aside before defaults replace it.
TEST(ConfigFile, UnreadableContentIsKeptAsACopy) {
  // The last cases start from a valid current file and change one thing each, so that change alone
  // causes the fall back.
  const std::string v9 = samples::kV9;
  struct Case {
    const char* name;
    std::string text;
    // When false, the loader stops at the UTF-8 check and the log has no upgrade lines.
    bool upgrade_lines;  // the chain ran (else the text was not UTF-8)
  } cases[] = {
      {"empty", "", true},
      {"not JSON", "{\"github\": {\"pat\": \"ghp_secret\"", true},
      {"not UTF-8", std::string("{\"config_version\": \"v9\xff\"}"), false},
      {"a newer version", nlohmann::ordered_json::parse(v9).patch(R"([{"op":"replace","path":"/config_version","value":"v10"}])"_json).dump(2), true},
      {"a wrong value", nlohmann::ordered_json::parse(v9).patch(R"([{"op":"replace","path":"/theme","value":"PURPLE"}])"_json).dump(2), true},
      {"a missing switch", nlohmann::ordered_json::parse(v9).patch(R"([{"op":"remove","path":"/analytics_enabled"}])"_json).dump(2), true},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    write(dir / "config.json", c.text);
    test::LogCapture log;
    auto loaded = load_config_from_file(dir / "config.json");
    EXPECT_EQ(json(loaded.config), json(Config::defaults())) << c.name;
    // The copy succeeded, so the original may be replaced and the flag stays unset.
    EXPECT_FALSE(loaded.file_unreadable) << c.name;

    const auto copies = siblings(dir.path());
    ASSERT_EQ(copies.size(), 1u) << c.name;
    EXPECT_TRUE(copies[0].filename().string().starts_with("config.json.bak-")) << copies[0];
    // The copy must match byte for byte, including text that is not valid UTF-8.
    EXPECT_EQ(read(copies[0]), c.text) << c.name;
    // The copy may hold the same tokens as the settings, so it has to be owner-only too.
    EXPECT_EQ(test::file_mode(copies[0]), 0600u) << c.name;

    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, level_enum::warn) << c.name;
    // The warning names the copy, so the user can find the old settings.
    EXPECT_NE(lines.back().message.find(copies[0].string()), std::string::npos) << lines.back().message;
    if (c.upgrade_lines) {
      // Three lines from older versions, the two upgrade lines at index 3 and 4, and the warning
      // at index 5 make six.
      ASSERT_EQ(lines.size(), 6u) << log.text();
      EXPECT_EQ(lines[3], (LogLine{level_enum::info, "Config upgraded to v8"})) << c.name;
      EXPECT_EQ(lines[4], (LogLine{level_enum::info, "Config upgraded to v9"})) << c.name;
    } else {
      EXPECT_EQ(lines.front(), (LogLine{level_enum::info, "No config file found, creating one"})) << c.name;
    }
    // The broken JSON case contains a token; neither the content nor a parse error quoting it may
    // reach the log.
    EXPECT_EQ(log.text().find("ghp_"), std::string::npos) << log.text();
  }
}

TEST(ConfigFile, AFileThatCannotBeReadIsLeftAlone) {
  test::TempDir dir;
  // A directory in place of the file makes the read fail with an error other than "no such file",
  // even for root, whom permission bits would not stop.
  fs::create_directory(dir / "config.json");
  test::LogCapture log;
  auto loaded = load_config_from_file(dir / "config.json");
  EXPECT_TRUE(loaded.file_unreadable);
  EXPECT_EQ(json(loaded.config), json(Config::defaults()));
  // This line is logged for any failed read; the warning after it tells this case from a missing
  // file.
  EXPECT_EQ(log.lines().front(), (LogLine{level_enum::info, "No config file found, creating one"}));
  EXPECT_EQ(log.lines().back().level, level_enum::warn);

  // The save has to read the stored keys first, fails there, and so gives up before anything is
  // written.
  auto saved = save_config_file(loaded.config, dir / "config.json");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigError::Kind::Io);
  EXPECT_TRUE(fs::is_directory(dir / "config.json"));
  EXPECT_TRUE(siblings(dir.path()).empty()) << "no temporary file is left behind";
}

TEST(ConfigFile, SaveWritesThePrettyFormAndKeepsForeignKeys) {
  test::TempDir dir;
  write(dir / "config.json", samples::kV9);
  ::chmod((dir / "config.json").c_str(), 0644);
  auto loaded = load_config_from_file(dir / "config.json");
  ASSERT_TRUE(save_config_file(loaded.config, dir / "config.json"));
  // The new text equals the stored one here, so this takes the path without a write.
  EXPECT_EQ(read(dir / "config.json"), samples::kV9) << "a save of what was read changes nothing";
  // The mode was 0644 before the save, so this shows that permissions are tightened even when the
  // content is not rewritten.
  EXPECT_EQ(test::file_mode(dir / "config.json"), 0600u);
  EXPECT_TRUE(siblings(dir.path()).empty());

  // The window shell adds its key while the application runs; the next save keeps it.
  auto doc = nlohmann::ordered_json::parse(read(dir / "config.json"));
  doc["remote_api_base"] = "https://other.example";
  doc["language"] = "KO";  // the record's own key: the record wins
  // Stands for another program changing the file after the load; `loaded` still holds the earlier
  // values.
  write(dir / "config.json", doc.dump());
  Config changed = loaded.config;
  changed.theme = ThemeMode::LIGHT;
  ASSERT_TRUE(save_config_file(changed, dir / "config.json"));
  auto after = nlohmann::ordered_json::parse(read(dir / "config.json"));
  EXPECT_EQ(after["remote_api_base"], "https://other.example");
  // The record in memory still says BROWSER, so the "KO" written to disk is lost, while the
  // foreign key survives.
  EXPECT_EQ(after["language"], "BROWSER");
  EXPECT_EQ(after["theme"], "LIGHT");
  // The record's 25 keys and the one foreign key.
  EXPECT_EQ(after.size(), 26u);
  EXPECT_EQ(std::prev(after.end()).key(), "remote_api_base");

  Config defaults = Config::defaults();
  // An empty directory covers the first save, with no stored text to merge.
  test::TempDir fresh;
  ASSERT_TRUE(save_config_file(defaults, fresh / "config.json"));
  const std::string text = read(fresh / "config.json");
  // Checks the indent of two and that the record's keys come in declaration order.
  EXPECT_TRUE(text.starts_with("{\n  \"config_version\": \"v9\",\n  \"theme\": \"SYSTEM\",\n")) << text;
  EXPECT_NE(text.find("\"seen_features\": []"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n}")) << "no line break after the closing brace";
  EXPECT_EQ(test::file_mode(fresh / "config.json"), 0600u);
}

TEST(ConfigFile, SaveFailsWhenTheDirectoryIsMissing) {
  test::TempDir dir;
  // The lock file is opened first, and opening it with O_CREAT does not create the missing
  // directory, so the save ends there with an Io error.
  auto saved = save_config_file(Config::defaults(), dir / "missing" / "config.json");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigError::Kind::Io);
  // Only ValidationError gets a prefix; the other kinds return the message as it is.
  EXPECT_EQ((ConfigError{ConfigError::Kind::ValidationError, "bad prefix"}.to_string()),
            "Validation error: bad prefix");
}

}  // namespace
}  // namespace zq::services::config
