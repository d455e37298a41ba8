// The git service's shared values: branches and remotes as listed to the UI,
// the operation that left a worktree conflicted, HEAD, commit ids, diff
// targets and reset policy. Plain values; safe to copy between threads.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "utils/values/time.h"

namespace zq::git {

struct GitBranch {
  std::string name;
  bool is_current = false;
  bool is_remote = false;
  utils::Timestamp last_commit_date;
  bool operator==(const GitBranch&) const = default;
};
BOOST_DESCRIBE_STRUCT(GitBranch, (), (name, is_current, is_remote, last_commit_date))

struct GitRemote {
  std::string name;
  std::string url;  // without user information
  bool operator==(const GitRemote&) const = default;
};
BOOST_DESCRIBE_STRUCT(GitRemote, (), (name, url))

enum class ConflictOp { rebase, merge, cherry_pick, revert };
BOOST_DESCRIBE_ENUM(ConflictOp, rebase, merge, cherry_pick, revert)

struct RepoHead {
  std::string branch;  // short name, or "HEAD" when detached
  std::string oid;     // 40 lower-case hex digits
};

// Where a repository keeps its files and its shared git data.
struct RepoDirs {
  std::optional<std::filesystem::path> workdir;  // none for a bare repository
  std::filesystem::path common_dir;              // holds "worktrees" for linked worktrees
  std::filesystem::path git_dir;                 // HEAD's directory: a linked worktree's own
};

// A commit id (SHA-1, 20 bytes).
struct Commit {
  std::array<std::uint8_t, 20> id{};
  static std::optional<Commit> parse(std::string_view hex);
  std::string to_string() const;
  bool operator==(const Commit&) const = default;
};

struct BranchStatus {
  std::size_t ahead = 0;
  std::size_t behind = 0;
  bool operator==(const BranchStatus&) const = default;
};

// What a diff compares: a worktree's files against a base commit, a branch
// against its base branch, or a squash-merge commit against its first parent.
struct WorktreeDiffTarget {
  std::filesystem::path worktree_path;
  Commit base_commit;
};
struct BranchDiffTarget {
  std::filesystem::path repo_path;
  std::string branch;
  std::string base_branch;
};
struct MergedCommitDiffTarget {
  std::filesystem::path repo_path;
  std::string commit_id;
};
using DiffTarget = std::variant<WorktreeDiffTarget, BranchDiffTarget, MergedCommitDiffTarget>;

struct WorktreeResetOptions {
  bool perform_reset = false;
  bool force_when_dirty = false;
  bool is_dirty = false;
  bool log_skip_when_dirty = false;
};

struct WorktreeResetOutcome {
  bool needed = false;
  bool applied = false;
  bool operator==(const WorktreeResetOutcome&) const = default;
};

struct FileStat {
  std::size_t last_index = 0;  // walk position of the newest commit touching the file
  utils::Timestamp last_time;
  std::uint32_t commit_count = 0;
  bool operator==(const FileStat&) const = default;
};

// The files one commit changed against its first parent, as the file
// statistics count them. Commits never change, so a caller that walks the same
// history again keeps these by commit id and only new commits are diffed.
struct CommitChanges {
  std::string parent;              // the first parent's id; empty for a root commit
  std::vector<std::string> paths;  // as the statistics key them
};
using CommitChangesMemo = std::unordered_map<std::string, std::shared_ptr<const CommitChanges>>;

}  // namespace zq::git
