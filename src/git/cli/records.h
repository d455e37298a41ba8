// Values that the git command runner's commands return: worktree entries,
// status records, name-status diff entries and branch listings. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq::git {

struct WorktreeEntry {
  std::string path;
  std::optional<std::string> branch;  // short name, only for refs/heads/ branches
  bool operator==(const WorktreeEntry&) const = default;
};

struct StatusEntry {
  std::string path;  // bytes as git prints them; the destination of a rename or copy
  std::optional<std::string> orig_path;
  char staged = ' ';
  char unstaged = ' ';
  bool is_untracked = false;
  bool operator==(const StatusEntry&) const = default;
};

struct WorktreeStatusSummary {
  std::vector<StatusEntry> entries;
  std::size_t uncommitted_tracked = 0;
  std::size_t untracked = 0;
};

struct StatusDiffOptions {
  std::optional<std::vector<std::string>> path_filter;
};

struct ChangeType {
  enum class Kind { Added, Modified, Deleted, Renamed, Copied, TypeChanged, Unmerged, Unknown };
  Kind kind = Kind::Unknown;
  std::string unknown;  // the letter git printed, for Unknown
  bool operator==(const ChangeType&) const = default;
};

struct StatusDiffEntry {
  std::string path;
  std::optional<std::string> old_path;
  ChangeType change;
  bool operator==(const StatusDiffEntry&) const = default;
};

struct CliBranch {
  std::string name;
  std::int64_t last_commit_unix = 0;
  bool is_current = false;
  bool is_remote = false;
  bool operator==(const CliBranch&) const = default;
};

struct RemoteEntry {
  std::string name;
  std::string url;
  bool operator==(const RemoteEntry&) const = default;
};

struct SquashMergeOutcome {
  std::string commit_id;
  bool stash_conflicts = false;  // local changes were stashed and restoring them conflicted
};

}  // namespace zq::git
