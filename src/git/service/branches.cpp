// Branch lookups, listings, HEAD and branch renames.
#include <algorithm>
#include <chrono>

#include "git/cli/git_cli.h"
#include "git/service/git_service.h"
#include "git/service/repo_access.h"
#include "git/validation.h"
#include "utils/text/text.h"

namespace zq::git {

using detail::git_error;

namespace {

void sort_branches(std::vector<GitBranch>& branches) {
  std::ranges::stable_sort(branches, [](const GitBranch& a, const GitBranch& b) {
    if (a.is_current != b.is_current) return a.is_current;
    return a.last_commit_date > b.last_commit_date;
  });
}

utils::Timestamp tip_time(git_repository* repo, git_reference* ref) {
  const git_oid* target = git_reference_target(ref);
  git_commit* c = nullptr;
  if (!target || git_commit_lookup(&c, repo, target) < 0) return utils::now_utc();
  git2::Commit commit(c);
  return detail::time_from_unix(git_commit_time(commit.get()));
}

detail::Result<void> append_branches(git_repository* repo, git_branch_t type, const std::string& current,
                                     std::vector<GitBranch>& out) {
  git_branch_iterator* raw = nullptr;
  if (int rc = git_branch_iterator_new(&raw, repo, type); rc < 0) return std::unexpected(git_error(rc));
  git2::BranchIterator it(raw);
  while (true) {
    git_reference* ref = nullptr;
    git_branch_t t;
    int rc = git_branch_next(&ref, &t, it.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) return std::unexpected(git_error(rc));
    git2::Reference owned(ref);
    const char* name = nullptr;
    if (int nrc = git_branch_name(&name, ref); nrc < 0) return std::unexpected(git_error(nrc));
    std::string_view n(name);
    if (!utils::is_valid_utf8(n)) continue;
    if (type == GIT_BRANCH_REMOTE && n.ends_with("/HEAD")) continue;
    bool remote = type == GIT_BRANCH_REMOTE;
    out.push_back({std::string(n), !remote && n == current, remote, tip_time(repo, ref)});
  }
  return {};
}

}  // namespace

GitResult<BranchType> GitService::find_branch_type(const fs::path& repo_path, std::string_view name) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  std::string n(name);
  git_reference* ref = nullptr;
  if (git_branch_lookup(&ref, repo->get(), n.c_str(), GIT_BRANCH_LOCAL) == 0) {
    git_reference_free(ref);
    return BranchType::Local;
  }
  if (git_branch_lookup(&ref, repo->get(), n.c_str(), GIT_BRANCH_REMOTE) == 0) {
    git_reference_free(ref);
    return BranchType::Remote;
  }
  return std::unexpected(GitServiceError::branch_not_found(n));
}

bool GitService::check_branch_exists(const fs::path& repo_path, std::string_view name) const {
  return find_branch_type(repo_path, name).has_value();
}

GitResult<RepoHead> GitService::get_head_info(const fs::path& repo_path) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  git_reference* raw = nullptr;
  if (int rc = git_repository_head(&raw, repo->get()); rc < 0) {
    if (rc == GIT_EUNBORNBRANCH) return std::unexpected(GitServiceError::unborn_branch(repo_path.string()));
    return std::unexpected(git_error(rc));
  }
  git2::Reference head(raw);
  const char* shorthand = git_reference_shorthand(raw);
  std::string branch = shorthand && utils::is_valid_utf8(shorthand) ? shorthand : "HEAD";
  const git_oid* target = git_reference_target(raw);
  if (!target) return std::unexpected(GitServiceError::invalid_repository("Repository HEAD has no target commit"));
  return RepoHead{branch, git2::oid_to_string(*target)};
}

std::expected<std::string, Git2Error> GitService::get_current_branch(const fs::path& repo) const {
  auto head = get_head_info(repo);
  if (head) return std::move(head->branch);
  if (head.error().git) return std::unexpected(std::move(*head.error().git));
  return std::unexpected(Git2Error{0, -1, "Failed to get head info"});
}

GitResult<std::string> GitService::get_branch_oid(const fs::path& repo_path, std::string_view branch) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto commit = detail::branch_commit(repo->get(), branch);
  if (!commit) return std::unexpected(std::move(commit.error()));
  return git2::oid_to_string(*git_commit_id(commit->get()));
}

GitResult<std::vector<GitBranch>> GitService::get_all_branches(const fs::path& repo_path) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  std::string current = get_current_branch(repo_path).value_or("");
  std::vector<GitBranch> branches;
  if (auto r = append_branches(repo->get(), GIT_BRANCH_LOCAL, current, branches); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = append_branches(repo->get(), GIT_BRANCH_REMOTE, current, branches); !r)
    return std::unexpected(std::move(r.error()));
  sort_branches(branches);
  return branches;
}

GitResult<std::vector<GitBranch>> GitService::get_all_branches_via_cli(const fs::path& repo) const {
  auto listed = GitCli().list_all_branches(repo);
  if (!listed) return std::unexpected(GitServiceError::invalid_repository(listed.error().to_string()));
  std::vector<GitBranch> branches;
  for (const auto& b : *listed)
    branches.push_back({b.name, b.is_current, b.is_remote, detail::time_from_unix(b.last_commit_unix)});
  sort_branches(branches);
  return branches;
}

bool GitService::is_branch_name_valid(std::string_view name) const { return git::is_branch_name_valid(name); }

GitResult<void> GitService::rename_local_branch(const fs::path& repo_path, std::string_view old_name,
                                                std::string_view new_name) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  std::string old_n(old_name), new_n(new_name);
  git_reference* raw = nullptr;
  if (git_branch_lookup(&raw, repo->get(), old_n.c_str(), GIT_BRANCH_LOCAL) < 0)
    return std::unexpected(GitServiceError::branch_not_found(old_n));
  git2::Reference branch(raw);
  // Whether HEAD named the old branch, read before the rename moves anything.
  bool head_on_old = false;
  git_reference* head = nullptr;
  if (git_reference_lookup(&head, repo->get(), "HEAD") == 0) {
    git2::Reference h(head);
    const char* target = git_reference_symbolic_target(head);
    head_on_old = target && std::string_view(target) == "refs/heads/" + old_n;
  }
  const git_oid* tip = git_reference_target(branch.get());
  const std::optional<git_oid> old_tip = tip ? std::optional<git_oid>(*tip) : std::nullopt;
  git_reference* moved = nullptr;
  if (int rc = git_branch_move(&moved, branch.get(), new_n.c_str(), 0); rc < 0) {
    GitServiceError failure = git_error(rc);
    // The git library deletes the old name before it claims the new one; when
    // the new one cannot be made ("feat" exists and "feat/x" is asked for) the
    // branch would be gone. Put it back where it was.
    git_reference* still = nullptr;
    if (old_tip && git_branch_lookup(&still, repo->get(), old_n.c_str(), GIT_BRANCH_LOCAL) < 0) {
      git_reference* restored = nullptr;
      if (git_reference_create(&restored, repo->get(), ("refs/heads/" + old_n).c_str(), &*old_tip, 0,
                               "branch: restored after a failed rename") == 0)
        git_reference_free(restored);
    }
    git_reference_free(still);
    return std::unexpected(std::move(failure));
  }
  git2::Reference moved_ref(moved);
  if (head_on_old)
    if (int rc = git_repository_set_head(repo->get(), ("refs/heads/" + new_n).c_str()); rc < 0)
      return std::unexpected(git_error(rc));
  return {};
}

GitResult<void> GitService::delete_branch(const fs::path& repo, std::string_view branch) const {
  auto r = GitCli().delete_branch(repo, branch);
  if (!r) return std::unexpected(GitServiceError::invalid_repository(r.error().to_string()));
  return {};
}

}  // namespace zq::git
