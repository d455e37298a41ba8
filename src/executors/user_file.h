// The user's own JSON files in the data directory that the executors keep
// ("profiles.json", "models.json"): reading one whole, and replacing one
// without losing what the user wrote by hand. Functions take no lock; the
// callers serialise their saves of one file.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace zq::executors {

// The whole file; the error says why not (no_such_file_or_directory when it is missing).
std::expected<std::string, std::error_code> read_user_file(const std::filesystem::path& path);

// Replaces the file's whole content with `text`, owner-only, through a
// temporary file renamed into place. A file already there that `readable`
// refuses is first kept as "<name>.bak-<time>" beside it (with a warning
// naming the copy); one that cannot be read at all, or copied, is left as it
// is and the save fails. The error is a text naming the path.
std::expected<void, std::string> save_user_file(const std::filesystem::path& path, std::string_view text,
                                                const std::function<bool(std::string_view)>& readable);

}  // namespace zq::executors
