// The shared-API address in config.json, as the desktop commands read and
// write it: `remote_api_base`. Writes keep every other key and the file's
// order, replace the file in one step and hold the settings file's lock, so
// they never interleave with the backend's own saves. Thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zq::desktop {

// Nothing when the file is missing or holds no such text.
std::expected<std::optional<std::string>, std::string> get_remote_url(const std::filesystem::path& data_dir);

// Refuses a file that is not JSON or not an object, and leaves it as it is.
std::expected<void, std::string> set_remote_url(const std::filesystem::path& data_dir, const std::string& url);

}  // namespace zq::desktop
