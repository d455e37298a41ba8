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
#include <system_error>

namespace zq::utils {

struct ReplaceOptions {
  // Keep the permission bits of the file replaced (a new file is still 0600).
  bool keep_mode = false;
  // When the path is a symbolic link, replace the file it leads to and keep the link.
  bool follow_symlinks = false;
  // Permission bits of a file that did not exist (or whose mode is not kept).
  unsigned new_mode = 0600;
  // Flush file and directory to disk before returning; files that are made
  // again from other data whenever needed can skip it.
  bool durable = true;
};

// A reader sees the old file or the new one, never a part, and a failure
// leaves the old file as it was. The new file is owner-only (0600) unless
// the options say otherwise. The error carries the system error; its text
// names the path.
std::expected<void, std::system_error> replace_file(const std::filesystem::path& path, std::string_view text,
                                                    ReplaceOptions options = {});

// `content` in a new owner-only file beside `path`, named
// "<name>.bak-<UTC time>" (with "-<n>" when that name is taken).
std::expected<std::filesystem::path, std::string> keep_copy(const std::filesystem::path& path,
                                                            std::string_view content);

}  // namespace zq::utils
