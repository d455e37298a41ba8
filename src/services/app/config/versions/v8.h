// The version 8 settings record and the send-message key it introduced, with
// the step of the upgrade chain that reads version 8 or upgrades version 7.
// Stateless; thread-safe.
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

namespace zq::services::config::v8 {

enum class SendMessageShortcut { ModifierEnter, Enter };
BOOST_DESCRIBE_ENUM(SendMessageShortcut, ModifierEnter, Enter)

struct Config {
  // from() returns "v8" here on both of its paths, whatever tag the text had.
  std::string config_version;
  // Only three themes fit. A version 8 text with "PURPLE" is refused by this reader and goes down
  // the chain.
  v7::ThemeMode theme = v7::ThemeMode::SYSTEM;
  executors::ExecutorProfileId executor_profile;
  bool disclaimer_acknowledged = false;
  bool onboarding_acknowledged = false;
  // Version 7 has no such key, so an upgraded record starts with false.
  bool remote_onboarding_acknowledged = false;
  NotificationConfig notifications;
  EditorConfig editor;
  v2::GitHubConfig github;
  // A plain bool here, unlike the optional of version 7, and not among the optional keys. A
  // version 8 text that lacks it or holds null does not read as version 8 and, having no
  // github_login_acknowledged either, ends in the defaults.
  bool analytics_enabled = true;
  std::optional<std::string> workspace_dir;
  std::optional<std::string> last_app_version;
  bool show_release_notes = false;
  UiLanguage language = UiLanguage::BROWSER;
  std::string git_branch_prefix = default_git_branch_prefix();
  v7::ShowcaseState showcases;
  // From here on the members are new in version 8. Their initializers supply the values both for
  // an upgraded record and for a version 8 text that leaves the key out.
  bool pr_auto_description_enabled = true;
  std::optional<std::string> pr_auto_description_prompt;
  bool commit_reminder_enabled = true;
  std::optional<std::string> commit_reminder_prompt;
  SendMessageShortcut send_message_shortcut = SendMessageShortcut::ModifierEnter;
  std::optional<UiLanguage> commit_language;
  std::optional<std::string> detected_browser_locale;

  static constexpr std::string_view json_struct_name = "Config";
  // Keys that may be missing although their members are not std::optional; the optional members
  // need no entry. Adding a plain member without listing it here would make existing version 8
  // files unreadable, and their settings would be replaced by defaults.
  static constexpr std::array json_optional_keys{
      std::string_view("remote_onboarding_acknowledged"), std::string_view("language"),
      std::string_view("git_branch_prefix"),              std::string_view("showcases"),
      std::string_view("pr_auto_description_enabled"),    std::string_view("commit_reminder_enabled"),
      std::string_view("send_message_shortcut")};

  // A text tagged exactly "v8" that reads as version 8, else the version 7
  // chain's result upgraded. Never fails; logs what it did.
  static ChainResult<Config> from(std::string_view text);
};
// A member missing from this list is invisible to Boost.Describe, so keep it in step with the
// struct.
BOOST_DESCRIBE_STRUCT(Config, (),
                      (config_version, theme, executor_profile, disclaimer_acknowledged, onboarding_acknowledged,
                       remote_onboarding_acknowledged, notifications, editor, github, analytics_enabled,
                       workspace_dir, last_app_version, show_release_notes, language, git_branch_prefix, showcases,
                       pr_auto_description_enabled, pr_auto_description_prompt, commit_reminder_enabled,
                       commit_reminder_prompt, send_message_shortcut, commit_language, detected_browser_locale))

}  // namespace zq::services::config::v8
