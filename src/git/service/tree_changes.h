// The files that differ between two commits, read through the git library:
// no git child and no read of the index, so the cost follows the size of the
// change rather than of the repository. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "git/service/git_service_error.h"

namespace zq::git {

// Paths relative to the work tree's root, "/"-separated, as git stores them
// (bytes, not necessarily UTF-8), of every file added, removed or changed
// between the commits `from` and `to` (hexadecimal ids); without rename
// detection, so a rename lists both paths.
std::expected<std::vector<std::string>, GitServiceError> paths_changed_between(const std::filesystem::path& repo,
                                                                               std::string_view from,
                                                                               std::string_view to);

}  // namespace zq::git
