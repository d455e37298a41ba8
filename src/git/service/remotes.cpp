// Remotes of a repository and ahead/behind counts against a base or upstream.
#include "git/cli/git_cli.h"
#include "git/service/git_service.h"
#include "git/service/repo_access.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::git {

using detail::git_error;

// Runs only the command line and does not open the repository through libgit2. A repository
// without remotes gives an empty list here, whereas get_default_remote reports an error for it.
GitResult<std::vector<GitRemote>> GitService::list_remotes(const fs::path& repo) const {
  auto listed = GitCli().list_remotes(repo);
  if (!listed) return std::unexpected(GitServiceError::from_cli(std::move(listed.error())));
  std::vector<GitRemote> out;
  for (auto& r : *listed) out.push_back({std::move(r.name), std::move(r.url)});
  return out;
}

// The open repository supplies the config with the push default; the path tells the command line
// where to list the remotes.
GitResult<GitRemote> GitService::get_default_remote(const fs::path& repo_path) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  return detail::default_remote(repo->get(), repo_path);
}

// Succeeds only when the name resolves to a remote-tracking branch. "origin/main" leads to origin,
// while a local "main" fails in remote_for_branch_ref, because a local reference does not name a
// remote.
GitResult<GitRemote> GitService::get_remote_from_branch_name(const fs::path& repo_path,
                                                             std::string_view branch) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto ref = detail::find_branch(repo->get(), branch);
  if (!ref) return std::unexpected(std::move(ref.error()));
  auto remote = detail::remote_for_branch_ref(repo->get(), ref->get());
  if (!remote) return std::unexpected(std::move(remote.error()));
  // Both pointers belong to the remote handle, so their text is copied into the result before the
  // handle goes away. Either may be null and is checked before a string is built from it.
  const char* name = git_remote_name(remote->get());
  const char* url = git_remote_url(remote->get());
  std::string b(branch);
  if (!name) return std::unexpected(GitServiceError::invalid_repository("Remote for branch '" + b + "' has no name"));
  if (!url) return std::unexpected(GitServiceError::invalid_repository("Remote for branch '" + b + "' has no URL"));
  // The configured URL may carry a user name and password; GitRemote promises a URL without them.
  return GitRemote{name, utils::strip_urls_userinfo_in_text(url)};
}

// Any failure of the first lookup leads to the default remote, be it a local branch or an unknown
// name. If that fails too, the caller sees the second error, not the first.
GitResult<GitRemote> GitService::resolve_remote_for_branch(const fs::path& repo, std::string_view branch) const {
  auto remote = get_remote_from_branch_name(repo, branch);
  if (remote) return remote;
  return get_default_remote(repo);
}

// Counts from the references stored in this repository without fetching, so a remote base is as
// old as the last fetch.
GitResult<BranchStatus> GitService::get_branch_status(const fs::path& repo_path, std::string_view branch,
                                                      std::string_view base_branch) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto a = detail::find_branch(repo->get(), branch);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = detail::find_branch(repo->get(), base_branch);
  if (!b) return std::unexpected(std::move(b.error()));
  return detail::ahead_behind(repo->get(), a->get(), b->get());
}

// Picks the upstream, fetches its remote, then reads both references again and counts. Each call
// that gets as far as the fetch contacts the remote and may move its other remote-tracking
// branches too.
GitResult<BranchStatus> GitService::get_remote_branch_status(const fs::path& repo_path, std::string_view branch,
                                                             std::optional<std::string_view> remote_branch) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto local = detail::find_branch(repo->get(), branch);
  if (!local) return std::unexpected(std::move(local.error()));

  git2::Reference upstream;
  // A given name goes through find_branch, where a local branch wins. It has to end at a
  // remote-tracking branch, or finding its remote below fails.
  if (remote_branch) {
    auto found = detail::find_branch(repo->get(), *remote_branch);
    if (!found) return std::unexpected(std::move(found.error()));
    upstream = std::move(*found);
  } else {
    std::string b(branch);
    git_reference* raw = nullptr;
    // Only local branches have a configured upstream, and find_branch may have returned a
    // remote-tracking one, so this lookup is limited to local branches. A branch without an
    // upstream ends in the Git error of git_branch_upstream.
    if (int rc = git_branch_lookup(&raw, repo->get(), b.c_str(), GIT_BRANCH_LOCAL); rc < 0)
      return std::unexpected(git_error(rc));
    git2::Reference own(raw);
    git_reference* up = nullptr;
    if (int rc = git_branch_upstream(&up, own.get()); rc < 0) return std::unexpected(git_error(rc));
    upstream.reset(up);
  }

  auto remote = detail::remote_for_branch_ref(repo->get(), upstream.get());
  if (!remote) return std::unexpected(std::move(remote.error()));
  auto fallback = detail::default_remote(repo->get(), detail::git_dir(repo->get()));
  if (!fallback) return std::unexpected(std::move(fallback.error()));
  const char* own_name = git_remote_name(remote->get());
  std::string remote_name = own_name ? own_name : fallback->name;
  if (auto r = detail::fetch_from_remote(repo->get(), remote->get(),
                                         "+refs/heads/*:refs/remotes/" + remote_name + "/*");
      !r)
    return std::unexpected(std::move(r.error()));

  // The fetch moved the upstream; count from the tips as they are now.
  std::string local_name = git_reference_name(local->get());
  // A libgit2 reference keeps the target it was read with. Counting from the old handles would
  // still give 0 behind after the fetch brought two new commits, so only the names are carried
  // over.
  std::string upstream_name = git_reference_name(upstream.get());
  git_reference* now_local = nullptr;
  git_reference* now_upstream = nullptr;
  if (int rc = git_reference_lookup(&now_local, repo->get(), local_name.c_str()); rc < 0)
    return std::unexpected(git_error(rc));
  // Wrapped before the second lookup, so that a failure there still frees it.
  git2::Reference l(now_local);
  if (int rc = git_reference_lookup(&now_upstream, repo->get(), upstream_name.c_str()); rc < 0)
    return std::unexpected(git_error(rc));
  git2::Reference u(now_upstream);
  return detail::ahead_behind(repo->get(), l.get(), u.get());
}

}  // namespace zq::git
