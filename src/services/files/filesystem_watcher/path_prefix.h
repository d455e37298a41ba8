// Component-wise path prefixes ("/a/b" is a prefix of "/a/b/c", not of
// "/a/bc"). Pure functions.
#pragma once

#include <filesystem>
#include <optional>

namespace zq::services::filesystem_watcher {

// True when `prefix` equals `path` or is one of its ancestors.
bool is_path_prefix(const std::filesystem::path& prefix, const std::filesystem::path& path);

// `path` relative to `root` (empty for the root itself), or nothing when it is not below it.
std::optional<std::filesystem::path> relative_below(const std::filesystem::path& path,
                                                    const std::filesystem::path& root);

}  // namespace zq::services::filesystem_watcher
