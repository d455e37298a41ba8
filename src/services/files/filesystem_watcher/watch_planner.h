// Planning the directory watcher's initial watches: one recursive watch per
// largest subtree free of always-skipped and ignored directories, and
// non-recursive watches only on the directories that lead to such trees.
// Pure apart from reading the tree; any thread.
#pragma once

#include <filesystem>
#include <vector>

#include "services/files/filesystem_watcher/platform_watcher.h"
#include "services/files/filesystem_watcher/watch_filter.h"

namespace zq::services::filesystem_watcher {

struct WatchTarget {
  std::filesystem::path path;
  RecursiveMode mode = RecursiveMode::recursive;
  bool operator==(const WatchTarget&) const = default;
};

// Ancestors before descendants; the root is always the first target.
std::vector<WatchTarget> collect_watch_directories(const std::filesystem::path& root,
                                                   const GitignoreMatcher& matcher);

}  // namespace zq::services::filesystem_watcher
