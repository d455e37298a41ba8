// The subdirectories of a directory, read without following links: what the
// watch planning and the inotify watcher descend into. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zq::services::filesystem_watcher {

// (path, name) of each entry that is itself a directory, in name order; none
// when the directory cannot be read.
std::vector<std::pair<std::filesystem::path, std::string>> subdirectories(const std::filesystem::path& dir);

}  // namespace zq::services::filesystem_watcher
