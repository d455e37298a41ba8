/*
 * Loads the settings, adjusts them for this start, saves them and then hands on the workspace
 * directory. The adjustments come before the save so that the file and the returned record agree.
 */
#include "services/app/config/startup.h"

#include <spdlog/spdlog.h>

#include "utils/fs/path.h"
#include "utils/values/version.h"

namespace zq::services::config {

Config prepare_config_at_startup(const std::filesystem::path& path,
                                                            const StartupServices& services) {
  auto [config, file_unreadable] = load_config_from_file(path);

  if (!config.onboarding_acknowledged && services.recommended_executor_profile) {
    // Only the agent is taken from the recommendation; without one the loaded profile stays.
    if (auto profile = services.recommended_executor_profile())
      config.executor_profile = executors::ExecutorProfileId::for_agent(profile->executor);
  }

  if (config.last_app_version != utils::kAppVersion) {
    // Must run before the version is overwritten: a stored "0.8.9" means an update and shows the
    // notes, no stored version means a new installation and hides them.
    config.show_release_notes = config.last_app_version.has_value();
    config.last_app_version = std::string(utils::kAppVersion);
  }

  // A start never stops on the write: the settings are in memory, and each
  // later save tries the file again and answers its own failure.
  if (file_unreadable) {
    spdlog::warn("Settings are not saved to {} while it cannot be read", path.string());
  } else if (auto saved = save_config_file(config, path); !saved) {
    spdlog::warn("Settings could not be written at start-up ({}); running on them in memory, later changes are saved "
                 "when the file can be written",
                 saved.error().to_string());
  }

  if (config.workspace_dir && services.set_workspace_dir_override)
    services.set_workspace_dir_override(utils::expand_tilde(*config.workspace_dir));
  return config;
}

}  // namespace zq::services::config
