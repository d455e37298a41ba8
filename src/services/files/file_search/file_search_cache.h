// FileSearchCache: file search within one repository. Each repository's
// working tree is indexed in memory by one background worker, ranked with the
// repository's recent git history; a search that finds no usable index walks
// the tree itself and queues a build for next time. The deployment owns one;
// it is shared by every request. Thread-safe: the index cache and the build
// queue carry their own locks; indexes are immutable once built. The worker
// is the cache's own task: shutdown() (its owner's end) stops it and waits
// for it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/file_search/search_records.h"
#include "utils/async/task_group.h"

namespace zq::services::file_search {

class FileSearchCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Starts the background worker on `ex`. `clock` stands in for the steady
  // clock in tests of the index's expiry.
  explicit FileSearchCache(const boost::asio::any_io_executor& ex, Clock clock = {});
  // Closes the build queue and stops the build in progress; the worker ends then.
  ~FileSearchCache();
  // As the destructor does, then waits at most `limit` for the worker to end.
  // Searches still answer after it, walking the tree themselves.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit);
  FileSearchCache(const FileSearchCache&) = delete;
  FileSearchCache& operator=(const FileSearchCache&) = delete;

  // At most 10 hits whose path contains the trimmed query, ignoring case, best
  // first; nothing for a blank query. The error is for logs. Cancelling the
  // search stops its walk and the index builds it queued.
  boost::asio::awaitable<std::expected<std::vector<SearchResult>, std::string>> search(
      std::filesystem::path repo, std::string query, SearchMode mode) const;

  // The slow path: walks the working tree now, matching names, then
  // directories, then whole paths.
  boost::asio::awaitable<std::expected<std::vector<SearchResult>, std::string>> search_files_no_cache(
      std::filesystem::path repo, std::string query, SearchMode mode) const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the worker, which may outlive this object briefly
  utils::TaskGroup worker_;       // the background worker
};

}  // namespace zq::services::file_search
