// Squash merge of a branch into a checked-out base branch, with the stash that
// protects the worktree's local changes around it.
#include <spdlog/spdlog.h>
#include <fmt/ranges.h>

#include "git/cli/git_cli.h"
#include "git/validation.h"
#include "utils/text/text.h"

namespace zq::git {
namespace {

// Stops at the first refused name and wraps its reason as CommandFailed, so callers handle a
// single error type.
CliResult<void> check_branches(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (auto ok = check_branch_argument(n); !ok) return std::unexpected(GitCliError::command_failed(ok.error()));
  return {};
}

}  // namespace

// On success base_branch is checked out with one new commit on top, whose id is returned. Local
// changes can block the checkout or the merge, which is why merge_squash_commit_with_stash puts
// them aside first.
CliResult<std::string> GitCli::merge_squash_commit(const fs::path& repo, std::string_view base_branch,
                                                   std::string_view from_branch, std::string_view message) const {
  if (auto ok = check_branches({base_branch, from_branch}); !ok) return std::unexpected(std::move(ok.error()));
  // checkout has no "--end-of-options"; the name is checked and "--" ends the revisions.
  if (auto r = git(repo, {"checkout", std::string(base_branch), "--"}); !r) return std::unexpected(std::move(r.error()));
  // The restore step below reads files from this id, so it is taken before anything is merged.
  auto head = git(repo, {"rev-parse", "HEAD"});
  if (!head) return std::unexpected(std::move(head.error()));
  std::string base_commit(utils::trim_whitespace(*head));
  // --squash stages the combined result without recording a merge, so the commit made below has
  // the old base tip as its only parent.
  if (auto r = git(repo, {"merge", "--squash", "--no-commit", "--end-of-options", std::string(from_branch)}); !r)
    return std::unexpected(std::move(r.error()));

  auto deleted = get_staged_deletions(repo);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // The guard matters: "checkout <commit> --" without any path would detach HEAD instead of
  // restoring files.
  if (!deleted->empty()) {
    // Files the base branch has and the task branch lacks stay on the base branch.
    GitArgs args{"checkout", base_commit, "--"};
    args.insert(args.end(), deleted->begin(), deleted->end());
    // A failed restore is only logged; the commit goes ahead with whatever is staged.
    if (auto r = git(repo, args))
      spdlog::info("Restored {} base-branch files inadvertently deleted by squash merge: {}", deleted->size(),
                   *deleted);
    else
      spdlog::warn("Failed to restore {} files deleted by squash merge: {}", deleted->size(), r.error().to_string());
  }

  // git refuses to commit when nothing is staged, so a branch that brings nothing new ends here
  // with an error.
  if (auto r = commit(repo, message); !r) return std::unexpected(std::move(r.error()));
  auto new_head = git(repo, {"rev-parse", "HEAD"});
  if (!new_head) return std::unexpected(std::move(new_head.error()));
  return std::string(utils::trim_whitespace(*new_head));
}

// The order is stash, merge, pop. The pop runs only when this call pushed an entry, since
// otherwise it would take an older, unrelated stash.
CliResult<SquashMergeOutcome> GitCli::merge_squash_commit_with_stash(const fs::path& repo,
                                                                     std::string_view base_branch,
                                                                     std::string_view from_branch,
                                                                     std::string_view message) const {
  std::string stash_message = fmt::format("zelqo: auto-stash before merge {} into {}", from_branch, base_branch);
  auto stashed = stash_push(repo, stash_message);
  if (!stashed) return std::unexpected(std::move(stashed.error()));
  auto merged = merge_squash_commit(repo, base_branch, from_branch, message);
  // The caller gets the merge error even if the pop fails too; that second error goes to the log.
  if (!merged) {
    if (*stashed)
      if (auto pop = stash_pop(repo); !pop)
        spdlog::warn("Failed to restore stashed changes after merge failure: {}. Changes remain in the stash stack.",
                     pop.error().to_string());
    return std::unexpected(std::move(merged.error()));
  }
  if (!*stashed) return SquashMergeOutcome{std::move(*merged), false};
  auto pop = stash_pop(repo);
  if (!pop) return std::unexpected(std::move(pop.error()));
  // stash_pop answers false for conflicts, so the negation turns false into stash_conflicts =
  // true.
  return SquashMergeOutcome{std::move(*merged), !*pop};
}

CliResult<bool> GitCli::stash_push(const fs::path& worktree, std::string_view message) const {
  auto changed = has_changes(worktree);
  if (!changed) return std::unexpected(std::move(changed.error()));
  // "git stash push" also exits with 0 when there is nothing to stash, so its status cannot tell
  // whether an entry was made. Asking first makes the returned bool reliable for deciding on a
  // later pop.
  if (!*changed) return false;
  // Untracked files are included because one that the merge wants to create would stop it.
  if (auto r = git(worktree, {"stash", "push", "--include-untracked", "-m", std::string(message)}); !r)
    return std::unexpected(std::move(r.error()));
  return true;
}

// Gives true when the entry was applied and dropped, false when it was applied with conflicts, and
// an error for anything else.
CliResult<bool> GitCli::stash_pop(const fs::path& worktree) const {
  // A nonzero exit is not yet an error here, so the raw result is kept and the list of conflicted
  // files decides.
  auto run = run_raw(worktree, {"stash", "pop"});
  if (!run) return std::unexpected(std::move(run.error()));
  if (run->code == 0) return true;
  auto conflicted = get_conflicted_files(worktree);
  if (!conflicted) return std::unexpected(std::move(conflicted.error()));
  if (!conflicted->empty()) return false;  // applied with conflicts; git keeps the entry
  return std::unexpected(GitCliError::command_failed(std::string(utils::trim_whitespace(utils::utf8_lossy(run->err)))));
}

// Commits only what is staged; there is no -a, so other edits stay in the worktree.
CliResult<void> GitCli::commit(const fs::path& repo, std::string_view message) const {
  auto r = git(repo, {"commit", "-m", std::string(message)});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

CliResult<void> GitCli::add_all(const fs::path& repo) const {
  auto r = git(repo, apply_pathspec_filter({"add", "-A"}, std::nullopt));
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace zq::git
