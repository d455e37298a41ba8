// FilesystemService: what the folder pickers need of the disk: one directory
// listed, a path checked to be a directory, the home directory, and git
// repositories searched below some roots within a depth and a time budget.
// Holds no state; every call reads the file system as it is. A timed
// search's walk is a task of the group its caller names (the deployment's),
// whose end stops and awaits it. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/files/filesystem/filesystem_records.h"
#include "utils/async/task_group.h"

namespace zq::services::filesystem {

// Shared by a search, its soft-limit timer and the walk's entry filter.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class FilesystemService {
 public:
  std::expected<void, FilesystemError> verify_directory(const std::filesystem::path& path) const;
  // "/" when the platform names none.
  std::filesystem::path get_home_directory() const;
  // Names the repository search never enters (matched exactly, case included).
  std::set<std::string> get_directories_to_skip() const;

  // The given directory, or the home directory; members whose names begin with
  // "." or are not UTF-8 left out; directories first, then by lower-cased name.
  std::expected<DirectoryListResponse, FilesystemError> list_directory(
      const std::optional<std::string>& path) const;

  // The walk runs on the blocking pool, as a task of `walks`. Once `soft` has
  // passed it stops descending and answers what it found; once `hard` has
  // passed the answer is no repository and `timed_out` true, and the walk
  // ends on its own. A stopped group walks nothing: no repository then.
  boost::asio::awaitable<std::expected<GitReposResponse, FilesystemError>> list_git_repos_with_timeout(
      std::vector<std::filesystem::path> roots, std::optional<std::size_t> max_depth,
      std::chrono::milliseconds soft, std::chrono::milliseconds hard, utils::TaskGroup& walks) const;
  // Over the current directory, the home directory and its usual project folders.
  boost::asio::awaitable<std::expected<GitReposResponse, FilesystemError>> list_common_git_repos(
      std::optional<std::size_t> max_depth, std::chrono::milliseconds soft,
      std::chrono::milliseconds hard, utils::TaskGroup& walks) const;
  // The walk itself; blocks. Most recently modified first, those without a time before them.
  std::vector<DirectoryEntry> list_git_repos_inner(const std::vector<std::filesystem::path>& roots,
                                                   std::optional<std::size_t> max_depth,
                                                   const CancelFlag& cancel) const;
};

}  // namespace zq::services::filesystem
