/*
 * Pins how Config is written to JSON, how it is read back from objects and from positional arrays,
 * and how its language and sound helpers answer. Most reading tests start from one minimal
 * document, kRequiredOnly, and swap a single member through with(), so a result can be traced to
 * that member. Written records are compared as exact text, which makes key order and explicit
 * nulls part of the expectation. Error texts are matched word for word too, so rewording a message
 * or adding a key to Config means updating the literals here.
 */
#include "services/app/config/config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "utils/json/record.h"

namespace zq::services::config {
namespace {

using utils::json::from_json;
using utils::json::to_json;

// The ten keys without a default, in record order.
constexpr const char* kRequiredOnly =
    R"({"config_version":"v9","theme":"LIGHT","executor_profile":{"executor":"CLAUDE_CODE"},)"
    R"("disclaimer_acknowledged":false,"onboarding_acknowledged":false,)"
    R"("notifications":{"sound_enabled":true,"push_enabled":true,"sound_file":"COW_MOOING"},)"
    R"("editor":{"editor_type":"VS_CODE"},"github":{},"analytics_enabled":true,"show_release_notes":false})";

// kRequiredOnly with one member replaced (or added) as raw JSON.
std::string with(const std::string& key, const std::string& value) {
  // The ordered document keeps a replaced key at its old position and appends a new one at the
  // end. The value is parsed as JSON, so a string needs its own quotes: R"("PURPLE")" works, while
  // a bare PURPLE would make parse throw.
  auto doc = nlohmann::ordered_json::parse(kRequiredOnly);
  doc[key] = nlohmann::ordered_json::parse(value);
  return doc.dump();
}

// Compares the whole text, so a reordered, renamed or dropped key fails. Absent optionals must
// appear as null, and nested records are written out in full.
TEST(Config, DefaultsWriteAllKeysInRecordOrder) {
  EXPECT_EQ(to_json(Config::defaults()),
            R"({"config_version":"v9","theme":"SYSTEM","executor_profile":{"executor":"CLAUDE_CODE"},)"
            R"("disclaimer_acknowledged":false,"onboarding_acknowledged":false,)"
            R"("notifications":{"sound_enabled":true,"push_enabled":true,"sound_file":"COW_MOOING"},)"
            R"("editor":{"editor_type":"VS_CODE","custom_command":null,"remote_ssh_host":null,"remote_ssh_user":null},)"
            R"("github":{"pat":null,"oauth_token":null,"username":null,"primary_email":null,"default_pr_base":"main"},)"
            R"("analytics_enabled":true,"workspace_dir":null,"last_app_version":null,"show_release_notes":false,)"
            R"("language":"BROWSER","git_branch_prefix":"zelqo","showcases":{"seen_features":[]},)"
            R"("pr_auto_description_enabled":true,"pr_auto_description_prompt":null,"beta_workspaces":false,)"
            R"("beta_workspaces_invitation_sent":false,"commit_reminder_enabled":true,"commit_reminder_prompt":null,)"
            R"("send_message_shortcut":"ModifierEnter","commit_language":null,"detected_browser_locale":null,)"
            R"("channels":{"enabled":false,"p2p":{"enabled":false,"relay_url":null,"mdns_enabled":true}}})");
  EXPECT_EQ(default_git_branch_prefix(), "zelqo");
}

// Defaults apply at two levels: a key missing from the document takes the default of Config, while
// a key missing inside a nested object takes the default of that nested record. The two can
// differ, as default_pr_base shows: "main" in Config::defaults(), but absent once the document
// supplies its own github object.
TEST(Config, MissingKeysTakeTheirDefaults) {
  auto c = from_json<Config>(kRequiredOnly);
  ASSERT_TRUE(c) << c.error().to_string();
  // Only theme and github need adjusting, because the other members given in kRequiredOnly hold
  // the same values as the defaults. A changed default for one of those members would make this
  // comparison fail.
  Config expected = Config::defaults();
  expected.theme = ThemeMode::LIGHT;
  expected.github = GitHubConfig{};  // `{}` leaves even the pull-request base absent
  EXPECT_EQ(*c, expected);
  EXPECT_FALSE(c->github.default_pr_base);
  // True here shows that a wholly missing channels key yields the record's own default, not a
  // zeroed bool.
  EXPECT_TRUE(c->channels.p2p.mdns_enabled);

  // An empty object at either depth has to give the same value as leaving the inner keys out, so
  // both texts end up equal to ChannelsConfig{}.
  for (const char* channels : {"{}", R"({"p2p":{}})"}) {
    auto r = from_json<Config>(with("channels", channels));
    ASSERT_TRUE(r) << channels;
    EXPECT_EQ(r->channels, ChannelsConfig{}) << channels;
  }
  // Writing the record back shows that keys absent on input come out as null, so reading and
  // writing again does not preserve the original text.
  auto editor = from_json<Config>(with("editor", R"({"editor_type":"ZED"})"));
  ASSERT_TRUE(editor);
  EXPECT_EQ(to_json(editor->editor),
            R"({"editor_type":"ZED","custom_command":null,"remote_ssh_host":null,"remote_ssh_user":null})");
  auto github = from_json<Config>(with("github", R"({"username":"octo"})"));
  EXPECT_EQ(to_json(github->github),
            R"({"pat":null,"oauth_token":null,"username":"octo","primary_email":null,"default_pr_base":null})");
  auto showcases = from_json<Config>(with("showcases", "{}"));
  ASSERT_TRUE(showcases);
  EXPECT_TRUE(showcases->showcases.seen_features.empty());
  // An optional member accepts null and reads as absent. The plain language member rejects null,
  // as the failure cases below show.
  EXPECT_FALSE(from_json<Config>(with("commit_language", "null"))->commit_language);
  EXPECT_EQ(from_json<Config>(with("language", R"("ZH_HANS")"))->language, UiLanguage::ZH_HANS);
}

// Each message is the dotted path to the faulty member, a colon and the cause. A fault in the
// outermost record has no path, so `{}` reports just the missing field, while a bad sound reports
// notifications.sound_file. A field missing from a nested record is reported at that record's
// path, as in "notifications: missing field `push_enabled`".
TEST(Config, ReadFailuresNameTheFault) {
  // The input is a std::string because with() builds most cases at run time. Cases with a repeated
  // key must be written as raw text, since a parsed document holds a key only once.
  struct Case {
    std::string json;
    std::string error;
  } cases[] = {
      {"{}", "missing field `config_version`"},
      {"[]", "invalid length 0, expected struct Config with 25 elements"},
      {"5", "invalid type: integer `5`, expected struct Config"},
      {with("channels", "null"), "channels: invalid type: null, expected struct ChannelsConfig"},
      {with("language", "null"), "language: invalid type: null, expected a string"},
      {with("analytics_enabled", "null"), "analytics_enabled: invalid type: null, expected a boolean"},
      {with("theme", R"("PURPLE")"), "theme: unknown variant `PURPLE`, expected one of `LIGHT`, `DARK`, `SYSTEM`"},
      {with("theme", R"("light")"), "theme: unknown variant `light`, expected one of `LIGHT`, `DARK`, `SYSTEM`"},
      {with("language", R"("zh_hans")"),
       "language: unknown variant `zh_hans`, expected one of `BROWSER`, `EN`, `FR`, `JA`, `ES`, `KO`, `ZH_HANS`, "
       "`ZH_HANT`"},
      {with("send_message_shortcut", R"("enter")"),
       "send_message_shortcut: unknown variant `enter`, expected `ModifierEnter` or `Enter`"},
      {with("notifications", R"({"sound_enabled":true,"push_enabled":true,"sound_file":"COW"})"),
       "notifications.sound_file: unknown variant `COW`, expected one of `ABSTRACT_SOUND1`, `ABSTRACT_SOUND2`, "
       "`ABSTRACT_SOUND3`, `ABSTRACT_SOUND4`, `COW_MOOING`, `PHONE_VIBRATION`, `ROOSTER`"},
      {with("notifications", R"({"sound_enabled":true,"sound_file":"COW_MOOING"})"),
       "notifications: missing field `push_enabled`"},
      {with("github", R"("ghp_x")"), "github: invalid type: string \"ghp_x\", expected struct GitHubConfig"},
      {with("showcases", "true"), "showcases: invalid type: boolean `true`, expected struct ShowcaseState"},
      {with("showcases", R"({"seen_features":null})"),
       "showcases.seen_features: invalid type: null, expected a sequence"},
      {with("editor", R"({"custom_command":"x"})"), "editor: missing field `editor_type`"},
      {with("editor", R"({"editor_type":"INTELLIJ"})"),
       "editor.editor_type: unknown variant `INTELLIJ`, expected one of `VS_CODE`, `VS_CODE_INSIDERS`, `CURSOR`, "
       "`WINDSURF`, `INTELLI_J`, `ZED`, `XCODE`, `GOOGLE_ANTIGRAVITY`, `CUSTOM`"},
      {R"({"config_version":"v9","config_version":"v9"})", "duplicate field `config_version`"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Config>(c.json);
    // Stops at the first input that is accepted, because r.error() must not be read from a
    // successful result.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
  }
  EXPECT_FALSE(from_json<Config>(std::string(kRequiredOnly) + " x")) << "only white space may follow";
}

// Records can also be read from arrays, with elements matched to members by position. Trailing
// members may be left out only where they have a default, so the shortest valid length depends on
// the last member that lacks one.
TEST(Config, PositionalArrayForms) {
  // The twelfth element is show_release_notes, the last key without a default, so the remaining 13
  // of the 25 members are filled in. The two nulls before it are workspace_dir and
  // last_app_version, which need placeholders here although an object may omit them.
  const std::string twelve =
      R"(["v9","DARK",{"executor":"AMP"},true,true,[false,true,"ROOSTER"],["ZED",null],{},false,null,null,true])";
  auto c = from_json<Config>(twelve);
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->notifications, (NotificationConfig{false, true, SoundFile::ROOSTER}));
  EXPECT_EQ(c->editor.editor_type, EditorType::ZED);
  // This and the next check read members beyond the twelfth element, so their values can only come
  // from the defaults.
  EXPECT_EQ(c->git_branch_prefix, "zelqo");
  EXPECT_TRUE(c->commit_reminder_enabled);
  // Two elements stop short of the required members. The message gives the length found and the
  // full count of 25, not the smallest count that would do.
  EXPECT_EQ(from_json<Config>(R"(["v9","DARK"])").error().message,
            "invalid length 2, expected struct Config with 25 elements");
  // The inner array sets only the first member of p2p. The relay URL stays absent and mdns_enabled
  // takes its default of true.
  auto channels = from_json<ChannelsConfig>(R"([true, [true]])");
  ASSERT_TRUE(channels);
  EXPECT_EQ(channels->p2p, (P2pSettings{true, std::nullopt, true}));
  EXPECT_FALSE(from_json<NotificationConfig>(R"([true, true])"));
  EXPECT_FALSE(from_json<EditorConfig>(R"(["ZED"])")) << "custom_command is required in the array form";
}

// The choice is made in steps: a commit language other than BROWSER wins, then a UI language other
// than BROWSER, then the detected locale, and at last English. The second case shows the order:
// French is chosen although the locale is "ja". Locale matching is exact about case and region, so
// "ZH-CN" and "fr-FR" both end in English, while "zh-TW" is known as Traditional Chinese. An
// explicit BROWSER commit language with locale "fr" also gives English.
TEST(Config, EffectiveCommitLanguage) {
  struct Case {
    std::optional<UiLanguage> commit_language;
    UiLanguage language;
    std::optional<std::string> locale;
    std::string_view expected;
  } cases[] = {
      {UiLanguage::JA, UiLanguage::FR, std::nullopt, "Japanese"},
      {std::nullopt, UiLanguage::FR, "ja", "French"},
      {UiLanguage::BROWSER, UiLanguage::BROWSER, "fr", "English"},
      {std::nullopt, UiLanguage::BROWSER, "zh-TW", "Traditional Chinese"},
      {std::nullopt, UiLanguage::BROWSER, "zh", "Simplified Chinese"},
      {std::nullopt, UiLanguage::BROWSER, "ko", "Korean"},
      {std::nullopt, UiLanguage::BROWSER, "fr-FR", "English"},
      {std::nullopt, UiLanguage::BROWSER, "ZH-CN", "English"},
      {std::nullopt, UiLanguage::BROWSER, std::nullopt, "English"},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh defaults, so no language or locale carries over from the one
    // before.
    Config config = Config::defaults();
    config.commit_language = c.commit_language;
    config.language = c.language;
    config.detected_browser_locale = c.locale;
    EXPECT_EQ(config.effective_commit_language(), c.expected) << c.locale.value_or("<none>");
  }
}

// BROWSER names no language of its own, so both tables must answer with English for it. The sound
// names become lower case with hyphens for underscores, and the digit stays attached:
// ABSTRACT_SOUND2 gives "abstract-sound2.wav".
TEST(Config, LanguageAndSoundTables) {
  EXPECT_EQ(locale_code(UiLanguage::BROWSER), "en");
  EXPECT_EQ(locale_code(UiLanguage::ZH_HANT), "zh-Hant");
  EXPECT_EQ(display_language_name(UiLanguage::BROWSER), "English");
  EXPECT_EQ(display_language_name(UiLanguage::ZH_HANS), "Simplified Chinese");
  EXPECT_EQ(to_filename(SoundFile::ABSTRACT_SOUND2), "abstract-sound2.wav");
  EXPECT_EQ(to_filename(SoundFile::PHONE_VIBRATION), "phone-vibration.wav");
}

}  // namespace
}  // namespace zq::services::config
