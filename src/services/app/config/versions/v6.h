// The version 6 settings record, read (never written) by the upgrade chain.
// Any settings text older than version 7 is read with it, whatever its tag.
// Plain values; thread-safe.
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
#include "services/app/config/versions/v2.h"

namespace zq::services::config::v6 {

// A key must be present unless its member is a std::optional or json_optional_keys names it. The
// initializers do not make a key optional: a text without github_login_acknowledged is refused
// although the member has a default.
struct Config {
  std::string config_version;
  // Takes all eight themes; the version 7 upgrade narrows them to three.
  v2::ThemeMode theme = v2::ThemeMode::SYSTEM;
  executors::ExecutorProfileId executor_profile;
  bool disclaimer_acknowledged = false;
  bool onboarding_acknowledged = false;
  bool github_login_acknowledged = false;
  bool telemetry_acknowledged = false;
  NotificationConfig notifications;
  EditorConfig editor;
  v2::GitHubConfig github;
  // Three states: true, false, or no choice made. The version 8 upgrade turns the last into true.
  std::optional<bool> analytics_enabled;
  std::optional<std::string> workspace_dir;
  std::optional<std::string> last_app_version;
  bool show_release_notes = false;
  UiLanguage language = UiLanguage::BROWSER;

  static constexpr std::string_view json_struct_name = "Config";
  static constexpr std::array json_optional_keys{std::string_view("language")};
};
// Boost.Describe reflects only the members named here, so a new member has to be added to this
// list too.
BOOST_DESCRIBE_STRUCT(Config, (),
                      (config_version, theme, executor_profile, disclaimer_acknowledged, onboarding_acknowledged,
                       github_login_acknowledged, telemetry_acknowledged, notifications, editor, github,
                       analytics_enabled, workspace_dir, last_app_version, show_release_notes, language))

}  // namespace zq::services::config::v6
