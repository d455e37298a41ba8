// Squash merge of a task branch into its base branch without running a merge
// in the user's own checkout, and the sync of that checkout afterwards.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>

#include "git/cli/git_cli.h"
#include "git/cli/output_parsers.h"
#include "git/service/git_service.h"
#include "git/service/repo_access.h"
#include "utils/text/text.h"

namespace zq::git {

using detail::git_error;

namespace {

// Builds the squash commit in memory on top of the base commit and moves the base branch to it.
detail::Result<git_oid> squash_merge_commits(git_repository* repo, git_commit* base, git_commit* task,
                                             const git_signature* sig, std::string_view message,
                                             std::string_view base_branch) {
  // FAIL_ON_CONFLICT ends the merge with an error code at a conflict, which leaves through
  // git_error below. FIND_RENAMES lets an edit on one side follow a file that the other side
  // renamed.
  git_merge_options opts = GIT_MERGE_OPTIONS_INIT;
  opts.flags = GIT_MERGE_FIND_RENAMES | GIT_MERGE_FAIL_ON_CONFLICT;
  git_index* raw_index = nullptr;
  if (int rc = git_merge_commits(&raw_index, repo, base, task, &opts); rc < 0) return std::unexpected(git_error(rc));
  git2::Index index(raw_index);
  if (git_index_has_conflicts(index.get()))
    return std::unexpected(
        GitServiceError::merge_conflicts("Merge failed due to conflicts. Please resolve conflicts manually.", {}));
  git_oid tree_id;
  // The merged index exists only in memory and belongs to no repository, so the one that receives
  // the tree has to be named.
  if (int rc = git_index_write_tree_to(&tree_id, index.get(), repo); rc < 0) return std::unexpected(git_error(rc));
  git_tree* raw_tree = nullptr;
  if (int rc = git_tree_lookup(&raw_tree, repo, &tree_id); rc < 0) return std::unexpected(git_error(rc));
  git2::Tree tree(raw_tree);
  std::string msg(message);
  // Listing the base commit as the only parent is what makes this a squash: the task's content
  // arrives through the tree, while its commits stay out of the base branch's history.
  const git_commit* parents[] = {base};
  git_oid commit_id;
  // The null reference name means that no branch moves yet, so a failure up to this point leaves
  // only unreferenced objects behind.
  if (int rc = git_commit_create(&commit_id, repo, nullptr, sig, sig, nullptr, msg.c_str(), tree.get(), 1, parents);
      rc < 0)
    return std::unexpected(git_error(rc));
  git_reference* moved = nullptr;
  std::string ref = "refs/heads/" + std::string(base_branch);
  // The 1 forces the update, without which creating a branch that already exists fails. Only the
  // reference changes; a checkout of that branch keeps its old files and index.
  if (int rc = git_reference_create(&moved, repo, ref.c_str(), &commit_id, 1, "Squash merge"); rc < 0)
    return std::unexpected(git_error(rc));
  git_reference_free(moved);
  return commit_id;
}

// Used when the base branch is checked out in a worktree other than the source repository. The
// merge then runs through the git command line inside that worktree, so its files and index move
// along with the branch.
detail::Result<std::string> merge_in_worktree(const GitService& service, const fs::path& source_repo,
                                              const fs::path& target, std::string_view task_branch,
                                              std::string_view base_branch, std::string_view message) {
  GitCli cli;
  // Checked before anything is changed: staged changes stop the merge, while unstaged ones are
  // left to the stash.
  auto staged = cli.has_staged_changes(target);
  if (!staged)
    return std::unexpected(
        GitServiceError::invalid_repository("git diff --cached failed: " + staged.error().to_string()));
  if (*staged) return std::unexpected(GitServiceError::worktree_dirty(std::string(base_branch), "staged changes present"));
  if (auto r = service.ensure_cli_commit_identity(target); !r) return std::unexpected(std::move(r.error()));
  auto merged = cli.merge_squash_commit_with_stash(target, base_branch, task_branch, message);
  if (!merged) return std::unexpected(GitServiceError::invalid_repository("CLI merge failed: " + merged.error().to_string()));
  // The task branch moves before the stash result is looked at. If restoring the stash conflicts,
  // the merge itself therefore stands, both branches hold the new commit, and the error reports
  // just the files left in conflict.
  if (auto r = cli.update_ref(source_repo, "refs/heads/" + std::string(task_branch), merged->commit_id); !r)
    return std::unexpected(GitServiceError::invalid_repository("git update-ref failed: " + r.error().to_string()));
  if (merged->stash_conflicts) {
    // If the files can't be listed, the list stays empty so that the caller still learns of the
    // stash conflict rather than of a secondary error.
    auto files = cli.get_conflicted_files(target).value_or(std::vector<std::string>{});
    std::string joined;
    for (const auto& f : files) joined += (joined.empty() ? "" : ", ") + f;
    return std::unexpected(GitServiceError::stash_pop_conflict(std::string(base_branch), joined));
  }
  service.sync_source_worktree_after_ref_update(source_repo, base_branch, merged->commit_id);
  return std::move(merged->commit_id);
}

}  // namespace

// Checks everything that can refuse the merge first, then takes one of two routes: through the
// command line if another worktree has the base branch checked out, otherwise in memory. On
// success both branches point at the new commit, whose id is returned.
GitResult<std::string> GitService::merge_changes(const fs::path& source_repo, const fs::path& task_worktree,
                                                 std::string_view task_branch, std::string_view base_branch,
                                                 std::string_view message) const {
  auto task_repo = detail::open_repo(task_worktree);
  if (!task_repo) return std::unexpected(std::move(task_repo.error()));
  // Opened only to report a bad source path early. The handle is gone after this statement and the
  // repository is opened again below.
  if (auto src = detail::open_repo(source_repo); !src) return std::unexpected(std::move(src.error()));

  auto status = get_branch_status(source_repo, task_branch, base_branch);
  if (!status) return std::unexpected(std::move(status.error()));
  // With nothing on the base that the task lacks, the base tip is an ancestor of the task branch,
  // so the squash commit ends up with the task's own content. A single extra commit on the base is
  // enough to refuse.
  if (status->behind > 0)
    return std::unexpected(GitServiceError::branches_diverged(fmt::format(
        "Cannot merge: base branch '{}' is {} commits ahead of task branch '{}'. The base branch has moved "
        "forward since the task was created.",
        base_branch, status->behind, task_branch)));

  auto worktrees = GitCli().list_worktrees(source_repo);
  if (!worktrees)
    return std::unexpected(GitServiceError::invalid_repository("git worktree list failed: " + worktrees.error().to_string()));
  for (const auto& wt : *worktrees) {
    if (wt.branch != base_branch) continue;
    if (detail::paths_equal(wt.path, source_repo)) {
      spdlog::debug("Skipping source repo at {} for branch '{}' to avoid modifying user's working directory", wt.path,
                    base_branch);
      // The search goes on, and if no other worktree has the branch, the in-memory route below
      // moves it without a merge in the user's files.
      continue;
    }
    return merge_in_worktree(*this, source_repo, wt.path, task_branch, base_branch, message);
  }

  auto task_commit = detail::branch_commit(task_repo->get(), task_branch);
  if (!task_commit) return std::unexpected(std::move(task_commit.error()));
  auto base_commit = detail::branch_commit(task_repo->get(), base_branch);
  if (!base_commit) return std::unexpected(std::move(base_commit.error()));
  auto sig = detail::signature_or_default(task_repo->get());
  if (!sig) return std::unexpected(std::move(sig.error()));
  auto new_id = squash_merge_commits(task_repo->get(), base_commit->get(), task_commit->get(), sig->get(), message,
                                     base_branch);
  if (!new_id) return std::unexpected(std::move(new_id.error()));

  auto src = detail::open_repo(source_repo);
  if (!src) return std::unexpected(std::move(src.error()));
  git_reference* moved = nullptr;
  std::string task_ref_name = "refs/heads/" + std::string(task_branch);
  // The task branch now equals the base, so later task work starts with nothing to catch up on.
  // The base branch has already moved by this point, and an error from here on does not undo that.
  if (int rc = git_reference_create(&moved, src->get(), task_ref_name.c_str(), &*new_id, 1,
                                    "Reset task branch after squash merge");
      rc < 0)
    return std::unexpected(git_error(rc));
  git_reference_free(moved);
  std::string id = git2::oid_to_string(*new_id);
  // Has to follow the move of the base branch, since it brings the user's files up to what that
  // branch now holds. It returns nothing, so trouble there is logged and the merge still succeeds.
  sync_source_worktree_after_ref_update(source_repo, base_branch, id);
  return id;
}

// After a reference moves under a checkout, files still at the old version look like local edits
// that revert the merge. These phantoms are found by comparing the disk with the parent of
// new_commit and are then restored from new_commit; paths the user really edited are left alone.
void GitService::sync_source_worktree_after_ref_update(const fs::path& source_repo, std::string_view branch,
                                                       std::string_view new_commit) const {
  GitCli cli;
  auto worktrees = cli.list_worktrees(source_repo);
  if (!worktrees) {
    spdlog::warn("Cannot list worktrees for sync of '{}': {}", branch, worktrees.error().to_string());
    return;
  }
  bool checked_out_here = std::ranges::any_of(*worktrees, [&](const WorktreeEntry& wt) {
    return wt.branch == branch && detail::paths_equal(wt.path, source_repo);
  });
  if (!checked_out_here) return;

  // Stands for the branch's previous tip, which holds for a squash commit because the old tip is
  // its only parent.
  auto parent = cli.git(source_repo, {"rev-parse", std::string(new_commit) + "^"});
  if (!parent) {
    spdlog::warn("Cannot resolve parent of {} for sync of '{}': {}", new_commit, branch, parent.error().to_string());
    return;
  }
  std::string prev(utils::trim_whitespace(*parent));
  // NUL-separated so that unusual file names arrive unquoted.
  auto listing = cli.git(source_repo, {"diff-tree", "--no-commit-id", "--name-status", "-r", "-z", prev,
                                       std::string(new_commit)});
  if (!listing) {
    spdlog::warn("Cannot get merge file list for sync of '{}': {}", branch, listing.error().to_string());
    return;
  }
  std::vector<std::string> fields = split_nul(*listing);
  std::vector<std::string> phantoms;
  // Fields come in pairs of status and path, such as "M", "edit.txt", "A", "added.txt". diff-tree
  // does not look for renames unless asked, so no entry carries two paths.
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::string_view status = utils::trim_whitespace(fields[i]);
    const std::string& path = fields[i + 1];
    if (path.empty()) continue;
    bool phantom;
    if (status.starts_with('A')) {
      // The link itself is examined, so even a dangling symlink at this path counts as the user's
      // own and is kept.
      std::error_code ec;
      (void)fs::symlink_status(source_repo / path, ec);
      phantom = static_cast<bool>(ec);  // absent: the user never had it
    } else {
      // With --quiet, git exits with success only if the file on disk equals the previous commit.
      // A file that the merge deleted passes too if the user had not touched it.
      phantom = cli.git(source_repo, {"diff", "--quiet", prev, "--", path}).has_value();
    }
    if (phantom) phantoms.push_back(path);
  }
  // git restore rejects a call without paths, so an empty list has to end here.
  if (phantoms.empty()) {
    spdlog::debug("No phantom files detected after merge for '{}'; all working tree changes are real user edits",
                  branch);
    return;
  }
  spdlog::info("Syncing {} phantom file(s) in source repo for '{}' after merge", phantoms.size(), branch);
  // restore (unlike checkout) also removes the files the new commit deleted.
  GitArgs args{"restore", "--source=" + std::string(new_commit), "--staged", "--worktree", "--"};
  // The paths come after "--", so a name that starts with a dash is not taken for an option.
  args.insert(args.end(), phantoms.begin(), phantoms.end());
  if (auto r = cli.git(source_repo, args); !r)
    spdlog::warn("Failed to sync phantom files in source repo for '{}': {}", branch, r.error().to_string());
}

}  // namespace zq::git
