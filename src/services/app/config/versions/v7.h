// The version 7 settings record and the types it introduced (the three-valued
// theme, the feature showcases, the default branch prefix), with the lower end
// of the upgrade chain: any text older than version 7 is read as version 6 and
// upgraded, and text that no reader takes gives the version 7 defaults.
// Stateless; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/profile_id.h"
#include "services/app/config/editor_config.h"
#include "services/app/config/notification_config.h"
#include "services/app/config/ui_language.h"
#include "services/app/config/versions/chain_result.h"
#include "services/app/config/versions/v2.h"

namespace zq::services::config {

// The first segment of every new workspace branch unless the user sets one.
std::string default_git_branch_prefix();

}  // namespace zq::services::config

namespace zq::services::config::v7 {

enum class ThemeMode { LIGHT, DARK, SYSTEM };
BOOST_DESCRIBE_ENUM(ThemeMode, LIGHT, DARK, SYSTEM)

// Feature showcases the user has seen, in the order given; not interpreted here.
struct ShowcaseState {
  std::vector<std::string> seen_features;

  static constexpr std::string_view json_struct_name = "ShowcaseState";
  static constexpr std::array json_optional_keys{std::string_view("seen_features")};

  bool operator==(const ShowcaseState&) const = default;
};
BOOST_DESCRIBE_STRUCT(ShowcaseState, (), (seen_features))

struct Config {
  std::string config_version;
  ThemeMode theme = ThemeMode::SYSTEM;
  executors::ExecutorProfileId executor_profile;
  bool disclaimer_acknowledged = false;
  bool onboarding_acknowledged = false;
  bool github_login_acknowledged = false;
  bool login_acknowledged = false;
  bool telemetry_acknowledged = false;
  NotificationConfig notifications;
  EditorConfig editor;
  v2::GitHubConfig github;
  std::optional<bool> analytics_enabled;
  std::optional<std::string> workspace_dir;
  std::optional<std::string> last_app_version;
  bool show_release_notes = false;
  UiLanguage language = UiLanguage::BROWSER;
  std::string git_branch_prefix = default_git_branch_prefix();
  ShowcaseState showcases;

  static constexpr std::string_view json_struct_name = "Config";
  static constexpr std::array json_optional_keys{std::string_view("login_acknowledged"), std::string_view("language"),
                                                 std::string_view("git_branch_prefix"), std::string_view("showcases")};

  static Config defaults();
  // A text tagged exactly "v7" that reads as version 7, else whatever reads as
  // version 6 (upgraded), else the defaults. Never fails; logs what it did.
  static ChainResult<Config> from(std::string_view text);
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (config_version, theme, executor_profile, disclaimer_acknowledged, onboarding_acknowledged,
                       github_login_acknowledged, login_acknowledged, telemetry_acknowledged, notifications, editor,
                       github, analytics_enabled, workspace_dir, last_app_version, show_release_notes, language,
                       git_branch_prefix, showcases))

}  // namespace zq::services::config::v7
