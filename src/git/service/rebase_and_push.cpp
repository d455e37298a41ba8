// Rebasing a task branch onto a new base, ending interrupted operations, and
// pushing the task branch with its upstream recorded locally.
#include <spdlog/spdlog.h>

#include <algorithm>

#include "git/cli/git_cli.h"
#include "git/service/git_service.h"
#include "git/service/repo_access.h"
#include "utils/text/text.h"

namespace zq::git {

using detail::git_error;

namespace {

constexpr std::size_t kConflictPreview = 10;

bool is_conflict_text(std::string_view text) {
  if (text.find("could not apply") != std::string_view::npos || text.find("CONFLICT") != std::string_view::npos)
    return true;
  return utils::ascii_lower(text).find("resolve all conflicts") != std::string::npos;
}

std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

GitServiceError rebase_conflict_error(git_repository* repo, const fs::path& worktree, std::string_view new_base) {
  std::string shown = "(unknown)";
  git_reference* head = nullptr;
  if (git_repository_head(&head, repo) == 0) {
    git2::Reference h(head);
    if (const char* s = git_reference_shorthand(head); s && utils::is_valid_utf8(s)) shown = s;
  }
  auto files = GitCli().get_conflicted_files(worktree).value_or(std::vector<std::string>{});
  std::string files_part;
  if (!files.empty()) {
    std::string preview;
    for (std::size_t i = 0; i < std::min(kConflictPreview, files.size()); ++i)
      preview += (i ? ", " : "") + files[i];
    files_part = files.size() <= kConflictPreview
                     ? fmt::format(" Conflicted files: {}.", preview)
                     : fmt::format(" Conflicted files (showing {} of {}): {}.", kConflictPreview, files.size(), preview);
  }
  return GitServiceError::merge_conflicts(
      fmt::format("Rebase encountered merge conflicts while rebasing '{}' onto '{}'.{} Resolve conflicts and then "
                  "continue or abort.",
                  shown, new_base, files_part),
      std::move(files));
}

}  // namespace

GitResult<std::string> GitService::rebase_branch(const fs::path& source_repo, const fs::path& worktree,
                                                 std::string_view new_base, std::string_view old_base,
                                                 std::string_view task_branch) const {
  auto wt_repo = detail::open_repo(worktree);
  if (!wt_repo) return std::unexpected(std::move(wt_repo.error()));
  auto src = detail::open_repo(source_repo);
  if (!src) return std::unexpected(std::move(src.error()));
  if (auto clean = detail::check_worktree_clean(wt_repo->get()); !clean)
    return std::unexpected(std::move(clean.error()));
  GitCli cli;
  if (auto busy = cli.is_rebase_in_progress(worktree); busy && *busy)
    return std::unexpected(GitServiceError::rebase_in_progress());

  auto base_ref = detail::find_branch(src->get(), new_base);
  if (!base_ref) return std::unexpected(std::move(base_ref.error()));
  if (git_reference_is_remote(base_ref->get()))
    if (auto r = detail::fetch_remote_branch(src->get(), base_ref->get()); !r) return std::unexpected(std::move(r.error()));
  if (auto r = ensure_cli_commit_identity(worktree); !r) return std::unexpected(std::move(r.error()));

  auto rebased = cli.rebase_onto(worktree, new_base, old_base, task_branch);
  if (!rebased) {
    const GitCliError& e = rebased.error();
    if (e.kind == GitCliError::Kind::RebaseInProgress) return std::unexpected(GitServiceError::rebase_in_progress());
    if (e.kind == GitCliError::Kind::CommandFailed) {
      if (is_conflict_text(e.message)) return std::unexpected(rebase_conflict_error(wt_repo->get(), worktree, new_base));
      return std::unexpected(GitServiceError::invalid_repository("Rebase failed: " + first_line(e.message)));
    }
    return std::unexpected(GitServiceError::invalid_repository("git rebase failed: " + e.to_string()));
  }

  git_reference* head = nullptr;
  if (int rc = git_repository_head(&head, wt_repo->get()); rc < 0) return std::unexpected(git_error(rc));
  git2::Reference h(head);
  auto commit = detail::peel_to_commit(head);
  if (!commit) return std::unexpected(std::move(commit.error()));
  std::string id = git2::oid_to_string(*git_commit_id(commit->get()));
  sync_source_worktree_after_ref_update(source_repo, task_branch, id);
  return id;
}

GitResult<void> GitService::continue_rebase(const fs::path& worktree) const {
  if (auto r = GitCli().continue_rebase(worktree); !r)
    return std::unexpected(GitServiceError::invalid_repository("git rebase --continue failed: " + r.error().to_string()));
  return {};
}

GitResult<void> GitService::abort_rebase(const fs::path& worktree) const {
  if (auto r = GitCli().abort_rebase(worktree); !r)
    return std::unexpected(GitServiceError::invalid_repository("git rebase --abort failed: " + r.error().to_string()));
  return {};
}

GitResult<void> GitService::abort_conflicts(const fs::path& worktree) const {
  GitCli cli;
  auto fail = [](std::string_view what, const GitCliError& e) {
    return std::unexpected(GitServiceError::invalid_repository(std::string(what) + e.to_string()));
  };
  if (cli.is_rebase_in_progress(worktree).value_or(false)) {
    bool conflicted = !get_conflicted_files(worktree).value_or(std::vector<std::string>{}).empty();
    if (conflicted) return abort_rebase(worktree);
    // Stopped without conflicts (an empty commit, say): keep what was rebased so far.
    if (auto r = cli.quit_rebase(worktree); !r) return fail("git rebase --quit failed: ", r.error());
    return {};
  }
  if (cli.is_merge_in_progress(worktree).value_or(false)) {
    if (auto r = cli.abort_merge(worktree); !r) return fail("git merge --abort failed: ", r.error());
    return {};
  }
  if (cli.is_cherry_pick_in_progress(worktree).value_or(false)) {
    if (auto r = cli.abort_cherry_pick(worktree); !r) return fail("git cherry-pick --abort failed: ", r.error());
    return {};
  }
  if (cli.is_revert_in_progress(worktree).value_or(false)) {
    if (auto r = cli.abort_revert(worktree); !r) return fail("git revert --abort failed: ", r.error());
  }
  return {};
}

GitResult<void> GitService::push_to_remote(const fs::path& worktree, std::string_view branch, bool force) const {
  auto repo = detail::open_repo(worktree);
  if (!repo) return std::unexpected(std::move(repo.error()));
  if (auto clean = detail::check_worktree_clean(repo->get()); !clean) return std::unexpected(std::move(clean.error()));
  auto remote = detail::default_remote(repo->get(), worktree);
  if (!remote) return std::unexpected(std::move(remote.error()));

  // By the remote's name: the same destination as its URL, and no credentials
  // from the URL on a command line or in an error.
  if (auto r = GitCli().push(worktree, remote->name, branch, force); !r) {
    spdlog::error("Push to remote failed: {}", r.error().to_string());
    return std::unexpected(GitServiceError::from_cli(std::move(r.error())));
  }

  auto ref = detail::find_branch(repo->get(), branch);
  if (!ref) return std::unexpected(std::move(ref.error()));
  if (git_reference_is_remote(ref->get())) return {};
  if (const git_oid* target = git_reference_target(ref->get())) {
    std::string tracking = "refs/remotes/" + remote->name + "/" + std::string(branch);
    git_reference* created = nullptr;
    if (int rc = git_reference_create(&created, repo->get(), tracking.c_str(), target, 1,
                                      "update remote tracking branch");
        rc < 0)
      return std::unexpected(git_error(rc));
    git_reference_free(created);
  }
  std::string upstream = remote->name + "/" + std::string(branch);
  if (int rc = git_branch_set_upstream(ref->get(), upstream.c_str()); rc < 0) return std::unexpected(git_error(rc));
  return {};
}

}  // namespace zq::git
