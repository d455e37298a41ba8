// FileRanker orders file-search hits: by how the query matched, then by the
// file's recent git history (changed recently and often first). Statistics
// are computed once per repository and HEAD commit and kept for the whole
// process in one map guarded by its own mutex; everything else is stateless.
// Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "git/service/records.h"
#include "services/files/file_search/search_records.h"

namespace zq::services::file_ranker {

// Keyed by the path git reports, relative to the work tree, "/"-separated.
using FileStats = std::map<std::string, git::FileStat>;
using SharedFileStats = std::shared_ptr<const FileStats>;

// Statistics over at most this many of the newest commits.
inline constexpr std::size_t kHistoryCommits = 100;

class FileRanker {
 public:
  // The statistics of the repository at its current HEAD, from the process-wide
  // cache when HEAD has not moved. A failed collection logs and gives an empty
  // map (remembered for that HEAD); only a failure of the background work
  // itself is an error.
  boost::asio::awaitable<std::expected<SharedFileStats, std::string>> compute_stats(
      std::filesystem::path repo) const;

  // Base by match type (100000, 10000, 1000), plus for a file with statistics
  // its commit count and 10 x (200 - 2 x min(last_index, 99)).
  std::int64_t calculate_score(const file_search::SearchResult& result, const FileStats& stats) const;

  // Scores every result, then sorts best first, stably.
  void rank(std::vector<file_search::SearchResult>& results, const FileStats& stats) const;
};

}  // namespace zq::services::file_ranker
