/*
 * Backs the git service's operations with small steps that return an owning git2 handle, a plain
 * value or a GitServiceError. A raw pointer from libgit2 goes into its wrapper once the call
 * succeeds, so later early returns free it. Branch names become references through find_branch,
 * and remote_for_branch_ref leads from a remote-tracking reference to its remote, which the fetch
 * then uses. Objects, status and config are read through libgit2, while listing remotes and
 * fetching run the git command line. A reference read before a fetch therefore keeps its old
 * target and must be looked up again to see the new tip.
 */
#include "git/service/repo_access.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "git/cli/git_cli.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::git::detail {

// libgit2 keeps its last error per thread, so build this before making another libgit2 call.
GitServiceError git_error(int rc) { return GitServiceError::from_git2(git2::last_error(rc)); }

Result<git2::Repository> open_repo(const fs::path& path) {
  auto repo = git2::open_repository(path);
  if (!repo) return std::unexpected(GitServiceError::from_git2(std::move(repo.error())));
  return std::move(*repo);
}

// The name is copied because libgit2 needs a terminated string. "origin/main" normally matches in
// the second lookup, but a local branch of that very name would win.
Result<git2::Reference> find_branch(git_repository* repo, std::string_view name) {
  std::string n(name);
  git_reference* ref = nullptr;
  if (git_branch_lookup(&ref, repo, n.c_str(), GIT_BRANCH_LOCAL) == 0) return git2::Reference(ref);
  if (git_branch_lookup(&ref, repo, n.c_str(), GIT_BRANCH_REMOTE) == 0) return git2::Reference(ref);
  return std::unexpected(GitServiceError::branch_not_found(n));
}

Result<git2::Commit> peel_to_commit(git_reference* ref) {
  git_object* obj = nullptr;
  if (int rc = git_reference_peel(&obj, ref, GIT_OBJECT_COMMIT); rc < 0) return std::unexpected(git_error(rc));
  // The cast holds because the peel was asked for a commit: it follows symbolic references and
  // tags and fails if no commit is reached.
  return git2::Commit(reinterpret_cast<git_commit*>(obj));
}

Result<git2::Commit> branch_commit(git_repository* repo, std::string_view name) {
  auto ref = find_branch(repo, name);
  if (!ref) return std::unexpected(std::move(ref.error()));
  return peel_to_commit(ref->get());
}

fs::path git_dir(git_repository* repo) { return fs::path(git_repository_path(repo)); }

Result<void> check_worktree_clean(git_repository* repo) {
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = 0;  // untracked and ignored files excluded
  git_status_list* raw = nullptr;
  if (int rc = git_status_list_new(&raw, repo, &opts); rc < 0) return std::unexpected(git_error(rc));
  git2::StatusList list(raw);
  constexpr unsigned kDirtyMask = GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED |
                                  GIT_STATUS_INDEX_RENAMED | GIT_STATUS_INDEX_TYPECHANGE | GIT_STATUS_WT_MODIFIED |
                                  GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE | GIT_STATUS_WT_RENAMED;
  std::string files;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (!(e->status & kDirtyMask)) continue;
    // A file changed both in the index and on disk is one entry. The staged side is preferred, and
    // it is null when only the worktree differs.
    const git_diff_delta* d = e->head_to_index ? e->head_to_index : e->index_to_workdir;
    const char* path = d ? (d->new_file.path ? d->new_file.path : d->old_file.path) : nullptr;
    if (!path || !utils::is_valid_utf8(path)) continue;
    files += (files.empty() ? "" : ", ") + std::string(path);
  }
  if (files.empty()) return {};
  // Kept when HEAD cannot be resolved, as in a repository without commits.
  std::string branch = "unknown branch";
  git_reference* head = nullptr;
  if (git_repository_head(&head, repo) == 0) {
    git2::Reference h(head);
    if (const char* s = git_reference_shorthand(head); s && utils::is_valid_utf8(s)) branch = s;
  }
  return std::unexpected(GitServiceError::worktree_dirty(branch, files));
}

// Counts the commits reachable only from a as ahead and those only from b as behind.
Result<BranchStatus> ahead_behind(git_repository* repo, git_reference* a, git_reference* b) {
  const git_oid* oa = git_reference_target(a);
  const git_oid* ob = git_reference_target(b);
  // A symbolic reference such as refs/remotes/origin/HEAD has no direct target and ends here.
  if (!oa || !ob) return std::unexpected(GitServiceError::branch_not_found("Branch not found"));
  std::size_t ahead = 0, behind = 0;
  if (int rc = git_graph_ahead_behind(&ahead, &behind, repo, oa, ob); rc < 0) return std::unexpected(git_error(rc));
  return BranchStatus{ahead, behind};
}

// The repository is used for its config and dir for the command line that lists the remotes.
Result<GitRemote> default_remote(git_repository* repo, const fs::path& dir) {
  auto remotes = GitCli().list_remotes(dir);
  if (!remotes) return std::unexpected(GitServiceError::from_cli(std::move(remotes.error())));
  git_config* raw = nullptr;
  if (git_repository_config(&raw, repo) == 0) {
    git2::Config cfg(raw);
    git2::Buf value;
    if (git_config_get_string_buf(&value.buf, cfg.get(), "remote.pushDefault") == 0) {
      // The configured name must match a listed remote exactly. A missing config, a missing key or
      // an unknown name falls through to the first remote.
      auto it = std::ranges::find(*remotes, value.view(), &RemoteEntry::name);
      if (it != remotes->end()) return GitRemote{it->name, it->url};
    }
  }
  if (remotes->empty()) return std::unexpected(GitServiceError::invalid_repository("No remotes configured"));
  return GitRemote{remotes->front().name, remotes->front().url};
}

Result<git2::Remote> remote_for_branch_ref(git_repository* repo, git_reference* ref) {
  const char* name = git_reference_name(ref);
  if (!name || !utils::is_valid_utf8(name)) return std::unexpected(GitServiceError::invalid_repository("Invalid branch ref"));
  git2::Buf remote_name;
  // libgit2 matches the reference against the remotes' fetch refspecs, so a local branch such as
  // refs/heads/main gives an error here.
  if (int rc = git_branch_remote_name(&remote_name.buf, repo, name); rc < 0) return std::unexpected(git_error(rc));
  std::string rn(remote_name.view());
  if (!utils::is_valid_utf8(rn))
    return std::unexpected(GitServiceError::invalid_repository(
        std::string("Invalid remote name for branch ") + name + ": invalid utf-8 sequence"));
  git_remote* remote = nullptr;
  if (git_remote_lookup(&remote, repo, rn.c_str()) < 0)
    return std::unexpected(
        GitServiceError::invalid_repository("Remote '" + rn + "' for branch '" + name + "' not found"));
  return git2::Remote(remote);
}

Result<void> fetch_from_remote(git_repository* repo, git_remote* remote, std::string_view refspec) {
  // By name where there is one, so that credentials in the URL never reach a command line.
  const char* name = git_remote_name(remote);
  const char* url = git_remote_url(remote);
  // A missing URL is refused even when the remote has a name, before any command runs.
  if (!url) return std::unexpected(GitServiceError::invalid_repository("Remote has no URL"));
  auto r = GitCli().fetch_with_refspec(git_dir(repo), name ? name : url, refspec);
  if (!r) {
    spdlog::error("Fetch from GitHub failed: {}", r.error().to_string());
    return std::unexpected(GitServiceError::from_cli(std::move(r.error())));
  }
  return {};
}

// Fetches one branch only and writes it back to the reference it came from.
Result<void> fetch_remote_branch(git_repository* repo, git_reference* remote_branch) {
  auto remote = remote_for_branch_ref(repo, remote_branch);
  if (!remote) return std::unexpected(std::move(remote.error()));
  auto fallback = default_remote(repo, git_dir(repo));
  if (!fallback) return std::unexpected(std::move(fallback.error()));
  const char* own = git_remote_name(remote->get());
  std::string remote_name = own ? own : fallback->name;
  const char* full = git_reference_name(remote_branch);
  if (!full || !utils::is_valid_utf8(full)) return std::unexpected(GitServiceError::invalid_repository("Invalid branch ref"));
  std::string source = full;
  std::string prefix = "refs/remotes/" + remote_name + "/";
  // For origin, "refs/remotes/origin/main" turns into the source "refs/heads/main", and the
  // refspec reads "+refs/heads/main:refs/remotes/origin/main".
  if (auto at = source.find(prefix); at != std::string::npos) source.replace(at, prefix.size(), "refs/heads/");
  return fetch_from_remote(repo, remote->get(), "+" + source + ":" + full);
}

Result<git2::Signature> signature_or_default(git_repository* repo) {
  git_signature* sig = nullptr;
  if (git_signature_default(&sig, repo) == 0) return git2::Signature(sig);
  // Reached when the name or address is not configured. The fallback goes into this signature
  // only; the config stays as it is.
  if (int rc = git_signature_now(&sig, kFallbackName, kFallbackEmail); rc < 0) return std::unexpected(git_error(rc));
  return git2::Signature(sig);
}

utils::Timestamp time_from_unix(std::int64_t secs) {
  using namespace std::chrono;
  constexpr std::int64_t kLimit = 9'000'000'000;  // what nanosecond time points hold, about ±285 years
  // The check has to come before the conversion, which would overflow: 9,000,000,000 s is 9.0e18
  // ns, just under the 64-bit limit of about 9.22e18.
  if (secs > kLimit || secs < -kLimit) return utils::now_utc();
  return utils::Timestamp(duration_cast<nanoseconds>(seconds(secs)));
}

// Tries the cheap comparison first, which also works for paths that do not exist.
bool paths_equal(const fs::path& a, const fs::path& b) {
  fs::path na = utils::normalize_macos_private_alias(a);
  fs::path nb = utils::normalize_macos_private_alias(b);
  if (na == nb) return true;  // compares component-wise
  std::error_code ea, eb;
  fs::path ca = fs::canonical(na, ea);
  fs::path cb = fs::canonical(nb, eb);
  // Resolving symbolic links needs both paths to exist; if either cannot be resolved, they count
  // as different.
  return !ea && !eb && ca == cb;
}

}  // namespace zq::git::detail
