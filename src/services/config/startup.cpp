/*
 * Loads the settings, adjusts them for onboarding and a version change, saves them and then
 * applies the workspace directory override.
 */
#include "services/config/startup.h"

#include <spdlog/spdlog.h>

#include "utils/path.h"
#include "utils/version.h"

namespace zq::services::config {

std::expected<Config, ConfigError> prepare_config_at_startup(const std::filesystem::path& path,
                                                            const StartupServices& services) {
  auto [config, file_unreadable] = load_config_from_file(path);

  // Once onboarding is acknowledged the recommendation is no longer asked for, so it cannot
  // overwrite the user's own choice.
  if (!config.onboarding_acknowledged && services.recommended_executor_profile) {
    if (auto profile = services.recommended_executor_profile())
      config.executor_profile = executors::ExecutorProfileId::for_agent(profile->executor);
  }

  if (config.last_app_version != utils::kAppVersion) {
    // Must run before the next line fills last_app_version: with no version recorded the notes
    // stay hidden, with a different one they show.
    config.show_release_notes = config.last_app_version.has_value();
    config.last_app_version = std::string(utils::kAppVersion);
  }

  // Saving now would replace the unreadable file's contents, so start-up goes on with the settings
  // in memory only.
  if (file_unreadable) {
    spdlog::warn("Settings are not saved to {} while it cannot be read", path.string());
  } else if (auto saved = save_config_file(config, path); !saved) {
    return std::unexpected(std::move(saved.error()));
  }

  if (config.workspace_dir && services.set_workspace_dir_override)
    services.set_workspace_dir_override(utils::expand_tilde(*config.workspace_dir));
  return config;
}

}  // namespace zq::services::config
