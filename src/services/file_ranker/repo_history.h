// What file ranking reads of a repository through libgit2: the HEAD commit and
// per-file statistics of the recent history. Every call opens the repository
// at exactly the given path and releases it before returning; calls block and
// are safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "utils/time.h"

namespace zq::services::file_ranker {

struct FileStat {
  std::uint64_t last_index = 0;  // position of the newest examined commit that changed the file; 0 is HEAD
  utils::Timestamp last_time;    // that commit's time
  std::uint32_t commit_count = 0;
};

// Keyed by the path git reports, relative to the work tree, "/"-separated.
using FileStats = std::unordered_map<std::string, FileStat>;
using SharedFileStats = std::shared_ptr<const FileStats>;

// The HEAD commit id (40 lower-case hex digits); the error is libgit2's text.
std::expected<std::string, std::string> read_head_commit(const std::filesystem::path& repo);

// At most `limit` commits reachable from HEAD, newest first by commit time,
// each compared with its first parent (a root commit with nothing).
std::expected<FileStats, std::string> collect_recent_file_stats(const std::filesystem::path& repo,
                                                                std::size_t limit);

}  // namespace zq::services::file_ranker
