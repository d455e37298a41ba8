/*
 * Gives the settings' start-up a function instead of a ready answer, so no agent is looked for
 * until that function is called.
 */
#include "local_deployment/startup_services.h"

#include "executors/profiles/executor_configs.h"
#include "utils/async/runtime.h"

namespace zq::local_deployment {

namespace {

// Nothing when no agent is installed.
std::optional<executors::ExecutorProfileId> recommended_executor_profile() {
  const auto profiles = executors::ExecutorConfigs::get_cached();
  auto recommend = profiles.get_recommended_executor_profile();
  // Blocks the calling thread until the recommendation is there; `profiles` stays alive
  // throughout.
  auto profile = utils::block_on(std::move(recommend));
  if (!profile) return std::nullopt;
  return *profile;
}

}  // namespace

services::config::StartupServices settings_startup_services() {
  return {.recommended_executor_profile = recommended_executor_profile, .set_workspace_dir_override = {}};
}

}  // namespace zq::local_deployment
