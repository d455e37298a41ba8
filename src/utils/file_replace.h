// Writing a settings-style file without ever losing it: replacing its whole
// content in one step, and keeping a dated owner-only copy of a file before
// it is given up. Used for config.json, profiles.json, models.json and the
// agents' MCP files. Functions take no lock; callers serialise writes of one
// file. Errors are texts for the log, naming the path and the system error.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zq::utils {

// A reader sees the old file or the new one, never a part, and a failure
// leaves the old file as it was. The new file is owner-only (0600).
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text);

// `content` in a new owner-only file beside `path`, named
// "<name>.bak-<UTC time>" (with "-<n>" when that name is taken).
std::expected<std::filesystem::path, std::string> keep_copy(const std::filesystem::path& path,
                                                            std::string_view content);

}  // namespace zq::utils
