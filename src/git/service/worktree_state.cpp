// Working-tree state (status, cleanliness, interrupted operations) and the
// worktree commands as service operations.
#include "git/cli/git_cli.h"
#include "git/service/git_service.h"
#include "git/service/repo_access.h"

namespace zq::git {
namespace {

// Every command failure becomes an InvalidRepository error whose message is the prefix followed by
// the command's own text. With "git status failed: " the caller can see which step failed; an
// empty prefix leaves the text as it is.
template <class T>
GitResult<T> prefixed(CliResult<T> r, std::string_view prefix) {
  if (!r) return std::unexpected(GitServiceError::invalid_repository(std::string(prefix) + r.error().to_string()));
  // A void result has no value to move out, so the choice must be made at compile time for both
  // kinds to build.
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

}  // namespace

GitResult<WorktreeStatusSummary> GitService::get_worktree_status(const fs::path& worktree) const {
  return prefixed(GitCli().get_worktree_status(worktree), "git status failed: ");
}

// The pair is ordered: changed tracked files first, untracked files second. One edited and one new
// file give {1, 1}.
GitResult<std::pair<std::size_t, std::size_t>> GitService::get_worktree_change_counts(
    const fs::path& worktree) const {
  auto status = get_worktree_status(worktree);
  if (!status) return std::unexpected(std::move(status.error()));
  return std::pair{status->uncommitted_tracked, status->untracked};
}

// The underlying check reports a dirty tree as an error of kind WorktreeDirty. That kind alone is
// turned into false; other errors pass through, so failing to check never looks like a dirty tree.
GitResult<bool> GitService::is_worktree_clean(const fs::path& worktree) const {
  auto repo = detail::open_repo(worktree);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto clean = detail::check_worktree_clean(repo->get());
  if (clean) return true;
  if (clean.error().kind == GitServiceError::Kind::WorktreeDirty) return false;
  return std::unexpected(std::move(clean.error()));
}

GitResult<bool> GitService::is_rebase_in_progress(const fs::path& worktree) const {
  return prefixed(GitCli().is_rebase_in_progress(worktree), "git rebase state check failed: ");
}

// The order decides the answer when several states exist at once: a rebase directory beside a
// MERGE_HEAD reports rebase. A check that fails counts as "not in progress", so nullopt can also
// mean that the state could not be read.
std::optional<ConflictOp> GitService::detect_conflict_op(const fs::path& worktree) const {
  GitCli cli;
  if (cli.is_rebase_in_progress(worktree).value_or(false)) return ConflictOp::rebase;
  if (cli.is_merge_in_progress(worktree).value_or(false)) return ConflictOp::merge;
  if (cli.is_cherry_pick_in_progress(worktree).value_or(false)) return ConflictOp::cherry_pick;
  if (cli.is_revert_in_progress(worktree).value_or(false)) return ConflictOp::revert;
  return std::nullopt;
}

GitResult<std::vector<std::string>> GitService::get_conflicted_files(const fs::path& worktree) const {
  return prefixed(GitCli().get_conflicted_files(worktree), "git diff for conflicts failed: ");
}

GitResult<void> GitService::add_worktree(const fs::path& repo, const fs::path& worktree, std::string_view branch,
                                         bool create_branch) const {
  // The prefix is empty here and in the commands below because the error text already says that a
  // git command failed.
  return prefixed(GitCli().worktree_add(repo, worktree, branch, create_branch), "");
}

GitResult<void> GitService::move_worktree(const fs::path& repo, const fs::path& old_path,
                                          const fs::path& new_path) const {
  return prefixed(GitCli().worktree_move(repo, old_path, new_path), "");
}

GitResult<void> GitService::remove_worktree(const fs::path& repo, const fs::path& worktree, bool force) const {
  return prefixed(GitCli().worktree_remove(repo, worktree, force), "");
}

GitResult<void> GitService::prune_worktrees(const fs::path& repo) const {
  return prefixed(GitCli().worktree_prune(repo), "");
}

}  // namespace zq::git
