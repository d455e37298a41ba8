// The git-library side of setting worktrees up: a repository's directories,
// local branch lookup and creation, and git's registration of a worktree.
#include "git/service/git_service.h"
#include "git/service/repo_access.h"

namespace zq::git {
namespace {

// libgit2 ends directory names with "/"; the path names the directory itself.
fs::path dir_path(const char* dir) {
  // Callers must pass a non-null pointer, since a string cannot be built from null. The loop stops
  // at one character, so "/" stays "/" while "/r/.git/" becomes "/r/.git".
  std::string s(dir);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

}  // namespace

GitResult<RepoDirs> GitService::get_repo_dirs(const fs::path& repo_path) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  RepoDirs dirs;
  // libgit2 gives null here for a bare repository, so workdir stays unset. The other two
  // directories exist for every repository, though they differ only in a linked worktree.
  if (const char* workdir = git_repository_workdir(repo->get())) dirs.workdir = dir_path(workdir);
  dirs.common_dir = dir_path(git_repository_commondir(repo->get()));
  dirs.git_dir = dir_path(git_repository_path(repo->get()));
  return dirs;
}

GitResult<bool> GitService::local_branch_exists(const fs::path& repo_path, std::string_view branch) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  git_reference* ref = nullptr;
  const std::string name(branch);
  // GIT_BRANCH_LOCAL limits the search to refs/heads, so "origin/main" is not found when it exists
  // only as a remote-tracking branch.
  const int rc = git_branch_lookup(&ref, repo->get(), name.c_str(), GIT_BRANCH_LOCAL);
  if (rc == 0) {
    git_reference_free(ref);
    return true;
  }
  // Absence is an ordinary answer; other failures stay errors, so a caller never takes a broken
  // lookup for a free name.
  if (rc == GIT_ENOTFOUND) return false;
  return std::unexpected(detail::git_error(rc));
}

GitResult<void> GitService::create_branch_from(const fs::path& repo_path, std::string_view branch,
                                               std::string_view base) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  git2::Reference base_ref;
  // HEAD is no branch name, so it is resolved through the repository itself. On a branch without
  // commits this fails, as there is nothing to start from.
  if (base == "HEAD") {
    git_reference* raw = nullptr;
    if (int rc = git_repository_head(&raw, repo->get()); rc < 0) return std::unexpected(detail::git_error(rc));
    base_ref.reset(raw);
  } else {
    auto found = detail::find_branch(repo->get(), base);
    if (!found) return std::unexpected(std::move(found.error()));
    base_ref = std::move(*found);
  }
  auto commit = detail::peel_to_commit(base_ref.get());
  if (!commit) return std::unexpected(std::move(commit.error()));
  git_reference* created = nullptr;
  const std::string name(branch);
  // The final 0 means no force: an existing branch of that name yields an error and keeps its
  // commit. The new branch is not checked out.
  if (int rc = git_branch_create(&created, repo->get(), name.c_str(), commit->get(), 0); rc < 0)
    return std::unexpected(detail::git_error(rc));
  git_reference_free(created);
  return {};
}

GitResult<bool> GitService::is_worktree_registered(const fs::path& repo_path, std::string_view name) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  git_worktree* wt = nullptr;
  const std::string n(name);
  // Here each nonzero result reads as "not registered"; only failing to open the repository is
  // returned as an error. The name is that of the entry under .git/worktrees, not a path or
  // branch.
  if (git_worktree_lookup(&wt, repo->get(), n.c_str()) != 0) return false;
  git_worktree_free(wt);
  return true;
}

}  // namespace zq::git
