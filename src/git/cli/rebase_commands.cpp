// Rebasing onto a new base, and detecting, continuing and ending interrupted
// rebases, merges, cherry-picks and reverts.
#include <system_error>

#include "git/cli/git_cli.h"
#include "git/validation.h"
#include "utils/text/text.h"

namespace zq::git {

// git keeps the state of a rebase in one of two directories, depending on the backend, so both are
// checked. The path is asked of git because a linked worktree has its own git directory elsewhere.
CliResult<bool> GitCli::is_rebase_in_progress(const fs::path& worktree) const {
  bool any = false;
  for (const char* dir : {"rebase-merge", "rebase-apply"}) {
    auto out = git(worktree, {"rev-parse", "--git-path", dir});
    if (!out) return std::unexpected(std::move(out.error()));
    fs::path p(std::string(utils::trim_whitespace(*out)));
    if (p.is_relative()) p = worktree / p;  // git answers relative to the directory it ran in
    // This overload reports through ec instead of throwing, and a path that cannot be examined
    // counts as absent.
    std::error_code ec;
    if (fs::exists(p, ec)) any = true;
  }
  return any;
}

// Separates a missing ref from a git that cannot be run: CommandFailed becomes false, while other
// kinds such as NotAvailable reach the caller.
CliResult<bool> GitCli::verify_special_ref(const fs::path& worktree, std::string_view ref) const {
  auto r = git(worktree, {"rev-parse", "--verify", std::string(ref)});
  if (r) return true;
  if (r.error().kind == GitCliError::Kind::CommandFailed) return false;
  return std::unexpected(std::move(r.error()));
}

// git writes MERGE_HEAD while a merge waits to be concluded. A squash merge does not write it, so
// that state is not reported here.
CliResult<bool> GitCli::is_merge_in_progress(const fs::path& w) const { return verify_special_ref(w, "MERGE_HEAD"); }
CliResult<bool> GitCli::is_cherry_pick_in_progress(const fs::path& w) const {
  return verify_special_ref(w, "CHERRY_PICK_HEAD");
}
CliResult<bool> GitCli::is_revert_in_progress(const fs::path& w) const { return verify_special_ref(w, "REVERT_HEAD"); }

// Replays the commits of branch made since it forked from old_base on top of new_base, leaving
// branch checked out on success. A conflict returns an error with the rebase still open, to be
// ended by continue_rebase, abort_rebase or quit_rebase.
CliResult<void> GitCli::rebase_onto(const fs::path& worktree, std::string_view new_base, std::string_view old_base,
                                    std::string_view branch) const {
  // All three names are checked before the first git call, so a refused one changes nothing.
  for (std::string_view rev : {new_base, old_base, branch})
    if (auto ok = check_revision_argument(rev); !ok) return std::unexpected(GitCliError::command_failed(ok.error()));
  if (auto busy = is_rebase_in_progress(worktree); busy && *busy)
    return std::unexpected(GitCliError::rebase_in_progress());
  auto fork = merge_base(worktree, old_base, branch);
  // Commits reachable from this point are left out of the replay. If no merge base is found,
  // old_base itself takes that role.
  std::string fork_point = fork ? *fork : std::string(old_base);
  // --empty=drop discards commits whose changes are already contained in the new base.
  auto r = git(worktree, {"rebase", "--onto", std::string(new_base), "--empty=drop", "--end-of-options", fork_point,
                          std::string(branch)});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// Conflicts must be resolved and staged beforehand. A later commit may conflict again, which
// returns an error and leaves the rebase open for another call.
CliResult<void> GitCli::continue_rebase(const fs::path& worktree) const {
  auto busy = is_rebase_in_progress(worktree);
  if (!busy) return std::unexpected(std::move(busy.error()));
  if (!*busy) return std::unexpected(GitCliError::command_failed("No rebase in progress"));
  // The editor would otherwise wait for the user when a message must be confirmed.
  auto r = git_with_env(worktree, {"rebase", "--continue"}, {{"GIT_EDITOR", "true"}});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

namespace {

// Shared guard of the abort and quit methods: a failed probe is passed on, and an idle worktree
// counts as success, so these calls can be repeated.
CliResult<void> run_if(const GitCli& cli, const fs::path& worktree, CliResult<bool> in_progress, GitArgs args) {
  if (!in_progress) return std::unexpected(std::move(in_progress.error()));
  if (!*in_progress) return {};
  auto r = cli.git(worktree, args);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

CliResult<void> GitCli::abort_rebase(const fs::path& w) const {
  return run_if(*this, w, is_rebase_in_progress(w), {"rebase", "--abort"});
}
// Unlike --abort, --quit drops the rebase state but leaves HEAD where it stands.
CliResult<void> GitCli::quit_rebase(const fs::path& w) const {
  return run_if(*this, w, is_rebase_in_progress(w), {"rebase", "--quit"});
}
CliResult<void> GitCli::abort_merge(const fs::path& w) const {
  return run_if(*this, w, is_merge_in_progress(w), {"merge", "--abort"});
}
CliResult<void> GitCli::abort_cherry_pick(const fs::path& w) const {
  return run_if(*this, w, is_cherry_pick_in_progress(w), {"cherry-pick", "--abort"});
}
CliResult<void> GitCli::abort_revert(const fs::path& w) const {
  return run_if(*this, w, is_revert_in_progress(w), {"revert", "--abort"});
}

}  // namespace zq::git
