// GitService: the repository-level operations the rest of Zelqo uses, over
// libgit2 and the git command runner. It holds no state: every call opens the
// repository by path and releases everything before returning. Calls block;
// callers on the server runtime run them on the blocking pool. Any thread may
// call any operation; the only shared state is the located git executable and
// the set of repositories whose commit identity was ensured (its own mutex).
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/cli/records.h"
#include "git/service/git_service_error.h"
#include "git/service/records.h"
#include "utils/text/diff.h"

namespace zq::git {

namespace fs = std::filesystem;

template <class T>
using GitResult = std::expected<T, GitServiceError>;

enum class BranchType { Local, Remote };

class GitService {
 public:
  // Branches and HEAD.
  GitResult<BranchType> find_branch_type(const fs::path& repo, std::string_view name) const;
  bool check_branch_exists(const fs::path& repo, std::string_view name) const;
  GitResult<RepoHead> get_head_info(const fs::path& repo) const;
  std::expected<std::string, Git2Error> get_current_branch(const fs::path& repo) const;
  GitResult<std::string> get_branch_oid(const fs::path& repo, std::string_view branch) const;
  // Current branch first, then newest tip first.
  GitResult<std::vector<GitBranch>> get_all_branches(const fs::path& repo) const;
  GitResult<std::vector<GitBranch>> get_all_branches_via_cli(const fs::path& repo) const;
  bool is_branch_name_valid(std::string_view name) const;
  // HEAD follows the branch only when it pointed at the old name.
  GitResult<void> rename_local_branch(const fs::path& repo, std::string_view old_name,
                                      std::string_view new_name) const;
  GitResult<void> delete_branch(const fs::path& repo, std::string_view branch) const;

  // Remotes.
  GitResult<std::vector<GitRemote>> list_remotes(const fs::path& repo) const;
  GitResult<GitRemote> get_default_remote(const fs::path& repo) const;
  GitResult<GitRemote> get_remote_from_branch_name(const fs::path& repo, std::string_view branch) const;
  GitResult<GitRemote> resolve_remote_for_branch(const fs::path& repo, std::string_view branch) const;

  // Ahead and behind.
  GitResult<BranchStatus> get_branch_status(const fs::path& repo, std::string_view branch,
                                            std::string_view base_branch) const;
  // Fetches the upstream's remote first; the counts use the tips after the fetch.
  GitResult<BranchStatus> get_remote_branch_status(const fs::path& repo, std::string_view branch,
                                                   std::optional<std::string_view> remote_branch) const;

  // Working-tree state.
  GitResult<WorktreeStatusSummary> get_worktree_status(const fs::path& worktree) const;
  GitResult<std::pair<std::size_t, std::size_t>> get_worktree_change_counts(const fs::path& worktree) const;
  GitResult<bool> is_worktree_clean(const fs::path& worktree) const;
  GitResult<bool> is_rebase_in_progress(const fs::path& worktree) const;
  std::optional<ConflictOp> detect_conflict_op(const fs::path& worktree) const;
  GitResult<std::vector<std::string>> get_conflicted_files(const fs::path& worktree) const;

  // Worktrees.
  GitResult<void> add_worktree(const fs::path& repo, const fs::path& worktree, std::string_view branch,
                               bool create_branch) const;
  GitResult<void> move_worktree(const fs::path& repo, const fs::path& old_path, const fs::path& new_path) const;
  GitResult<void> remove_worktree(const fs::path& repo, const fs::path& worktree, bool force) const;
  GitResult<void> prune_worktrees(const fs::path& repo) const;
  // What worktree set-up reads and writes through the git library.
  GitResult<RepoDirs> get_repo_dirs(const fs::path& repo) const;
  GitResult<bool> local_branch_exists(const fs::path& repo, std::string_view branch) const;
  // Creates `branch` without force at the commit of `base`: the repository's
  // HEAD for "HEAD", else the branch found as find_branch_type finds it.
  GitResult<void> create_branch_from(const fs::path& repo, std::string_view branch, std::string_view base) const;
  // Whether the git library knows a linked worktree by this internal name.
  GitResult<bool> is_worktree_registered(const fs::path& repo, std::string_view name) const;

  // Diffs; `repoId` is left for the caller to fill.
  GitResult<std::vector<utils::Diff>> get_diffs(const DiffTarget& target,
                                                const std::optional<std::vector<std::string>>& path_filter) const;
  GitResult<Commit> get_base_commit(const fs::path& repo, std::string_view branch, std::string_view base_branch) const;
  GitResult<std::vector<std::string>> get_commit_subjects_since_base(const fs::path& repo,
                                                                     std::string_view base_branch,
                                                                     std::string_view branch, std::size_t limit) const;

  // Squash merge of the task branch into its base; returns the new commit id.
  GitResult<std::string> merge_changes(const fs::path& source_repo, const fs::path& task_worktree,
                                       std::string_view task_branch, std::string_view base_branch,
                                       std::string_view message) const;
  // Brings the files of the new commit up to date where the user's checkout
  // has `branch`, leaving the user's own edits alone. Never fails; logs.
  void sync_source_worktree_after_ref_update(const fs::path& source_repo, std::string_view branch,
                                             std::string_view new_commit) const;

  // Rebase, conflicts, push.
  GitResult<std::string> rebase_branch(const fs::path& source_repo, const fs::path& worktree,
                                       std::string_view new_base, std::string_view old_base,
                                       std::string_view task_branch) const;
  GitResult<void> continue_rebase(const fs::path& worktree) const;
  GitResult<void> abort_rebase(const fs::path& worktree) const;
  GitResult<void> abort_conflicts(const fs::path& worktree) const;
  GitResult<void> push_to_remote(const fs::path& worktree, std::string_view branch, bool force) const;

  // Repository set-up, commits and resets.
  GitResult<void> initialize_repo_with_main_branch(const fs::path& path) const;
  GitResult<bool> commit(const fs::path& worktree, std::string_view message) const;
  GitResult<void> ensure_cli_commit_identity(const fs::path& repo) const;
  GitResult<void> reset_worktree_to_commit(const fs::path& worktree, std::string_view commit, bool force) const;
  WorktreeResetOutcome reconcile_worktree_to_commit(const fs::path& worktree, std::string_view target,
                                                    const WorktreeResetOptions& options) const;
  // With `memo`, a commit it holds with the same first parent is not diffed
  // again; on success it is left holding the commits of this walk only.
  GitResult<std::map<std::string, FileStat>> collect_recent_file_stats(const fs::path& repo, std::size_t max_commits,
                                                                       CommitChangesMemo* memo = nullptr) const;
};

// The path a diff is filed under: its new path, else its old path, else "".
std::string diff_path(const utils::Diff& diff);

}  // namespace zq::git
