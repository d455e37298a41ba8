// Where the user's global git excludes file is: core.excludesFile of the
// user's git configuration, else git's default under the XDG config directory.
// Reads the environment and the configuration files on every call; thread-safe.
#pragma once

#include <filesystem>
#include <optional>

namespace zq::services::walker {

// Nothing when neither HOME nor XDG_CONFIG_HOME names a place.
std::optional<std::filesystem::path> global_excludes_file();

}  // namespace zq::services::walker
