// The repositories of a run's workspace: one worktree per repository, each a
// directory inside the workspace root. Plain value; the status check runs git
// on the blocking pool and may be awaited from any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace zq::executors {

struct RepoContext {
  std::filesystem::path workspace_root;
  std::vector<std::string> repo_names;  // worktree directory names, in the workspace's repository order

  std::vector<std::filesystem::path> repo_paths() const;

  // For each repository with changes: "\n<path>:\n" and one "XY path\n" line
  // per status entry. Empty when nothing is uncommitted; never fails
  // (a directory without ".git" or a failing status counts as clean).
  boost::asio::awaitable<std::string> check_uncommitted_changes() const;

  bool operator==(const RepoContext&) const = default;
};

}  // namespace zq::executors
