// The user's settings, version "v9": the record stored in `config.json` and
// exchanged whole with the web UI, its defaults, the language agents write in,
// and reading any settings text through the upgrade chain. Plain values and
// stateless functions; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "records/profile_id.h"
#include "services/app/config/editor_config.h"
#include "services/app/config/notification_config.h"
#include "services/app/config/ui_language.h"
#include "services/app/config/versions/chain_result.h"
#include "services/app/config/versions/v2.h"
#include "services/app/config/versions/v7.h"
#include "services/app/config/versions/v8.h"

namespace zq::services::config {

using v2::GitHubConfig;
using v7::ShowcaseState;
using v7::ThemeMode;
using v8::SendMessageShortcut;

struct P2pSettings {
  bool enabled = false;
  std::optional<std::string> relay_url;  // absent: the default relay
  bool mdns_enabled = true;

  static constexpr std::string_view json_struct_name = "P2pSettings";
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("enabled"), std::string_view("relay_url"),
                                                 std::string_view("mdns_enabled")};

  bool operator==(const P2pSettings&) const = default;
};
BOOST_DESCRIBE_STRUCT(P2pSettings, (), (enabled, relay_url, mdns_enabled))

struct ChannelsConfig {
  bool enabled = false;
  P2pSettings p2p;

  static constexpr std::string_view json_struct_name = "ChannelsConfig";
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("enabled"), std::string_view("p2p")};

  bool operator==(const ChannelsConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(ChannelsConfig, (), (enabled, p2p))

// Member initialisers are what a reader takes for a missing key; the first
// twelve members are required (in the array form as well).
struct Config {
  std::string config_version;
  ThemeMode theme = ThemeMode::SYSTEM;
  executors::ExecutorProfileId executor_profile;
  bool disclaimer_acknowledged = false;
  bool onboarding_acknowledged = false;
  NotificationConfig notifications;
  EditorConfig editor;
  GitHubConfig github;
  bool analytics_enabled = true;
  std::optional<std::string> workspace_dir;  // a leading "~" is the home directory
  std::optional<std::string> last_app_version;
  bool show_release_notes = false;
  UiLanguage language = UiLanguage::BROWSER;
  std::string git_branch_prefix = default_git_branch_prefix();
  ShowcaseState showcases;
  bool pr_auto_description_enabled = true;
  std::optional<std::string> pr_auto_description_prompt;
  bool beta_workspaces = false;
  bool beta_workspaces_invitation_sent = false;
  bool commit_reminder_enabled = true;
  std::optional<std::string> commit_reminder_prompt;
  SendMessageShortcut send_message_shortcut = SendMessageShortcut::ModifierEnter;
  std::optional<UiLanguage> commit_language;
  std::optional<std::string> detected_browser_locale;  // "zh-CN", "fr"…
  ChannelsConfig channels;

  static constexpr std::string_view json_struct_name = "Config";
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{
      std::string_view("language"),
      std::string_view("git_branch_prefix"),
      std::string_view("showcases"),
      std::string_view("pr_auto_description_enabled"),
      std::string_view("pr_auto_description_prompt"),
      std::string_view("beta_workspaces"),
      std::string_view("beta_workspaces_invitation_sent"),
      std::string_view("commit_reminder_enabled"),
      std::string_view("commit_reminder_prompt"),
      std::string_view("send_message_shortcut"),
      std::string_view("commit_language"),
      std::string_view("detected_browser_locale"),
      std::string_view("channels"),
  };

  static Config defaults();

  // The current record when the text reads as one tagged exactly "v9", else
  // the upgrade chain's result. Never fails; logs what it did.
  static ChainResult<Config> from(std::string_view text);
  // The upgrade chain's version 8 record made current.
  static ChainResult<Config> from_previous_version(std::string_view text);

  // English name of the language agents write commit messages and the like in.
  std::string_view effective_commit_language() const;

  bool operator==(const Config&) const = default;
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (config_version, theme, executor_profile, disclaimer_acknowledged, onboarding_acknowledged,
                       notifications, editor, github, analytics_enabled, workspace_dir, last_app_version,
                       show_release_notes, language, git_branch_prefix, showcases, pr_auto_description_enabled,
                       pr_auto_description_prompt, beta_workspaces, beta_workspaces_invitation_sent,
                       commit_reminder_enabled, commit_reminder_prompt, send_message_shortcut, commit_language,
                       detected_browser_locale, channels))

}  // namespace zq::services::config
