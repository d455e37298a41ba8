// The git command runner: the one way Zelqo runs the `git` program, and the
// command families built on it (worktrees, status and diffs, branches, remotes,
// merges, rebases, pushes). A GitCli has no fields; every call starts, feeds and
// reaps one or a few git children and blocks until they are done. Any thread may
// call any operation; the located executable is the only shared state.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/cli/git_cli_error.h"
#include "git/cli/records.h"

namespace zq::git {

namespace fs = std::filesystem;

template <class T>
using CliResult = std::expected<T, GitCliError>;

using GitArgs = std::vector<std::string>;
using GitEnv = std::vector<std::pair<std::string, std::string>>;
using Pathspecs = std::optional<std::vector<std::string>>;

// The absolute path of a working git, found and checked once per process.
const std::optional<fs::path>& cached_git_path();

std::vector<std::string> get_default_pathspec_excludes();
std::vector<std::string> collect_pathspecs(const Pathspecs& extra);
GitArgs apply_pathspec_filter(GitArgs args, const Pathspecs& extra);

// Nothing when every tracked top-level entry of the worktree is on disk, else why not.
std::optional<std::string> detect_incomplete_checkout(const fs::path& worktree);

class GitCli {
 public:
  // Runner. Output is returned untrimmed; text results are decoded lossily.
  CliResult<std::string> git_impl(const fs::path& dir, const GitArgs& args, const GitEnv& env = {},
                                  std::optional<std::string_view> input = std::nullopt) const;
  CliResult<std::string> git(const fs::path& dir, const GitArgs& args) const;
  CliResult<std::string> git_with_env(const fs::path& dir, const GitArgs& args, const GitEnv& env) const;
  CliResult<std::string> git_with_env_and_input(const fs::path& dir, const GitArgs& args, const GitEnv& env,
                                                std::string_view input) const;

  // Worktrees.
  CliResult<void> worktree_add(const fs::path& repo, const fs::path& worktree, std::string_view branch,
                               bool create_branch) const;
  CliResult<void> worktree_move(const fs::path& repo, const fs::path& old_path, const fs::path& new_path) const;
  CliResult<void> worktree_remove(const fs::path& repo, const fs::path& worktree, bool force) const;
  CliResult<void> worktree_prune(const fs::path& repo) const;
  CliResult<std::vector<WorktreeEntry>> list_worktrees(const fs::path& repo) const;

  // Working-tree status and diffs; none of them writes the worktree's index.
  CliResult<WorktreeStatusSummary> get_worktree_status(const fs::path& worktree) const;
  CliResult<bool> has_changes(const fs::path& worktree) const;
  CliResult<bool> has_staged_changes(const fs::path& worktree) const;
  CliResult<std::vector<std::string>> get_staged_deletions(const fs::path& worktree) const;
  CliResult<std::vector<std::string>> get_conflicted_files(const fs::path& worktree) const;
  // Paths changed against `base_commit`, including uncommitted and untracked files.
  CliResult<std::vector<StatusDiffEntry>> diff_status(const fs::path& worktree, std::string_view base_commit,
                                                      StatusDiffOptions options) const;

  // Squash merge and stash.
  CliResult<std::string> merge_squash_commit(const fs::path& repo, std::string_view base_branch,
                                             std::string_view from_branch, std::string_view message) const;
  CliResult<SquashMergeOutcome> merge_squash_commit_with_stash(const fs::path& repo, std::string_view base_branch,
                                                               std::string_view from_branch,
                                                               std::string_view message) const;
  CliResult<bool> stash_push(const fs::path& worktree, std::string_view message) const;
  CliResult<bool> stash_pop(const fs::path& worktree) const;

  // Rebase and interrupted operations.
  CliResult<void> rebase_onto(const fs::path& worktree, std::string_view new_base, std::string_view old_base,
                              std::string_view branch) const;
  CliResult<void> continue_rebase(const fs::path& worktree) const;
  CliResult<void> abort_rebase(const fs::path& worktree) const;
  CliResult<void> quit_rebase(const fs::path& worktree) const;
  CliResult<void> abort_merge(const fs::path& worktree) const;
  CliResult<void> abort_cherry_pick(const fs::path& worktree) const;
  CliResult<void> abort_revert(const fs::path& worktree) const;
  CliResult<bool> is_rebase_in_progress(const fs::path& worktree) const;
  CliResult<bool> is_merge_in_progress(const fs::path& worktree) const;
  CliResult<bool> is_cherry_pick_in_progress(const fs::path& worktree) const;
  CliResult<bool> is_revert_in_progress(const fs::path& worktree) const;

  // Branches, remotes and history.
  CliResult<std::string> merge_base(const fs::path& repo, std::string_view a, std::string_view b) const;
  CliResult<std::vector<CliBranch>> list_all_branches(const fs::path& repo) const;
  // URLs come back without their user information (credentials).
  CliResult<std::vector<RemoteEntry>> list_remotes(const fs::path& repo) const;
  CliResult<std::string> get_remote_url(const fs::path& repo, std::string_view remote) const;
  CliResult<bool> check_remote_branch_exists(const fs::path& repo, std::string_view remote,
                                             std::string_view branch) const;
  CliResult<void> fetch_with_refspec(const fs::path& repo, std::string_view remote, std::string_view refspec) const;
  CliResult<void> push(const fs::path& repo, std::string_view remote, std::string_view branch, bool force) const;
  CliResult<void> update_ref(const fs::path& repo, std::string_view ref, std::string_view value) const;
  CliResult<void> commit(const fs::path& repo, std::string_view message) const;
  CliResult<void> add_all(const fs::path& repo) const;
  CliResult<void> delete_branch(const fs::path& repo, std::string_view branch) const;

 private:
  // Runs git when the exit code itself is the answer; not logged.
  struct RawRun {
    std::optional<int> code;  // none when ended by a signal
    std::string err;
  };
  CliResult<RawRun> run_raw(const fs::path& dir, const GitArgs& args) const;
  CliResult<bool> verify_special_ref(const fs::path& worktree, std::string_view ref) const;
};

}  // namespace zq::git
