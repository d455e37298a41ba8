// The settings' part of the backend start-up: load (and upgrade) `config.json`,
// default the coding agent for a user still onboarding, record the running
// version, write the file back when that changed it and place the workspace directory. Runs
// once on the start-up path before the record is shared; takes no lock.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "records/profile_id.h"
#include "services/app/config/config.h"
#include "services/app/config/config_file.h"

namespace zq::services::config {

// What the preparation needs of services built elsewhere; an empty function
// does nothing (no agent recommended, the workspace directory not placed).
struct StartupServices {
  // The agent to default to, or none when no agent is installed.
  std::function<std::optional<executors::ExecutorProfileId>()> recommended_executor_profile;
  // Where new workspaces go from now on (tilde already expanded).
  std::function<void(const std::filesystem::path&)> set_workspace_dir_override;
};

// The record that becomes the application's settings. Never fails: a file
// that cannot be read is left as it is and the defaults are used in memory;
// the file is written only when the record differs from it, and a write that
// fails (a full disk) is logged and the start goes on with the record.
Config prepare_config_at_startup(const std::filesystem::path& path,
                                                            const StartupServices& services);

}  // namespace zq::services::config
