#include "services/files/file_ranker/file_ranker.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "git/service/git_service.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::file_ranker {

namespace {

struct RepoHistoryCache {
  std::string head_sha;
  SharedFileStats stats;
  // What the walk for them read: after a commit only the new one is diffed.
  // Shared, so that a search whose HEAD has not moved copies no more than before.
  std::shared_ptr<const git::CommitChangesMemo> commits;
};

// Statistics last computed per repository path (exactly as passed), with the
// HEAD they belong to. Never shrinks: one small entry per repository searched,
// with the changes of at most kHistoryCommits commits.
struct FileStatsCache {
  std::mutex mutex;
  std::unordered_map<std::string, RepoHistoryCache> entries;
};

FileStatsCache& file_stats_cache() {
  static FileStatsCache cache;
  return cache;
}

}  // namespace

boost::asio::awaitable<std::expected<SharedFileStats, std::string>> FileRanker::compute_stats(
    std::filesystem::path repo) const {
  auto& cache = file_stats_cache();
  const std::string key = repo.native();
  std::optional<RepoHistoryCache> known;
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.entries.find(key); it != cache.entries.end()) known = it->second;
  }
  const git::GitService git;
  if (known) {
    auto head = git.get_head_info(repo);
    if (head && head->oid == known->head_sha) co_return known->stats;
  }

  git::CommitChangesMemo commits = known && known->commits ? *known->commits : git::CommitChangesMemo{};
  FileStats collected;
  try {
    auto result =
        co_await utils::run_blocking([&] { return git.collect_recent_file_stats(repo, kHistoryCommits, &commits); });
    if (result) {
      collected = std::move(*result);
    } else {
      spdlog::warn("Failed to collect file stats for {}: {}", utils::debug_quoted(key), result.error().to_string());
    }
  } catch (const std::exception& e) {
    co_return std::unexpected(git::GitServiceError::invalid_repository(e.what()).to_string());
  }

  auto stats = std::make_shared<const FileStats>(std::move(collected));
  if (auto head = git.get_head_info(repo)) {
    std::lock_guard lock(cache.mutex);
    cache.entries.insert_or_assign(key, RepoHistoryCache{std::move(head->oid), stats,
                                                           std::make_shared<const git::CommitChangesMemo>(std::move(commits))});
  }
  co_return stats;
}

std::int64_t FileRanker::calculate_score(const file_search::SearchResult& result, const FileStats& stats) const {
  using file_search::SearchMatchType;
  const std::int64_t base = result.match_type == SearchMatchType::FileName        ? 100000
                            : result.match_type == SearchMatchType::DirectoryName ? 10000
                                                                                  : 1000;
  const auto it = stats.find(result.path);
  if (it == stats.end()) return base;
  const auto recency = 10 * (200 - 2 * static_cast<std::int64_t>(std::min<std::uint64_t>(it->second.last_index, 99)));
  return base + it->second.commit_count + recency;
}

void FileRanker::rank(std::vector<file_search::SearchResult>& results, const FileStats& stats) const {
  for (auto& r : results) r.score = calculate_score(r, stats);
  std::stable_sort(results.begin(), results.end(),
                   [](const auto& a, const auto& b) { return a.score > b.score; });
}

}  // namespace zq::services::file_ranker
