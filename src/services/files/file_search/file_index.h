// The index of one repository's working tree for file search: every entry
// (files and directories) with its lower-cased path and whether git ignores
// it, and the two walks that file search runs over a repository. Stateless;
// the builds block the calling thread; safe from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "services/files/file_ranker/file_ranker.h"
#include "services/files/file_search/file_list.h"
#include "services/files/walker/walker.h"

namespace zq::services::file_search {

// One repository's index.
struct CachedRepo {
  std::string head_sha;  // empty when HEAD was unreadable at build time
  FileList files;
  std::chrono::steady_clock::time_point built_at;
  file_ranker::SharedFileStats stats;
};

struct FileIndexError {
  std::string message;  // the walker's error text
};

// Every entry, ignore files of the repository not applied; ".git", "dist",
// "node_modules", "target" and "build" skipped by name at any depth.
walker::WalkOptions all_entries_walk();
// What git does not ignore; ".git" skipped.
walker::WalkOptions tracked_walk();

// A regular file, following a link.
bool is_regular_file(const walker::WalkEntry& entry);

// In the all-entries walk's order; any walker error of that walk fails the
// build, and so does `stop` once requested.
std::expected<std::vector<IndexedFile>, FileIndexError> build_file_index(const std::filesystem::path& repo,
                                                                         const std::stop_token& stop = {});

}  // namespace zq::services::file_search
