// Internal routines the git service's operations share: opening repositories,
// branch lookup, cleanliness, ahead/behind, remotes and fetching, signatures.
// Included only by the service's .cpp files; no state, any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "git/libgit2/handles.h"
#include "git/service/git_service_error.h"
#include "git/service/records.h"

namespace zq::git::detail {

namespace fs = std::filesystem;

// The commit identity used when the repository and user configure none.
inline constexpr const char* kFallbackName = "Zelqo";
inline constexpr const char* kFallbackEmail = "noreply@zelqo.dev";

template <class T>
using Result = std::expected<T, GitServiceError>;

GitServiceError git_error(int rc);

Result<git2::Repository> open_repo(const fs::path& path);
// Local branch first, then remote-tracking; BranchNotFound with the name.
Result<git2::Reference> find_branch(git_repository* repo, std::string_view name);
Result<git2::Commit> peel_to_commit(git_reference* ref);
// find_branch, then the commit it points to.
Result<git2::Commit> branch_commit(git_repository* repo, std::string_view name);
// The repository's git directory (a linked worktree's own one).
fs::path git_dir(git_repository* repo);

// WorktreeDirty when tracked files differ from HEAD or the index; untracked
// files and entries that are only conflicted do not count.
Result<void> check_worktree_clean(git_repository* repo);
Result<BranchStatus> ahead_behind(git_repository* repo, git_reference* a, git_reference* b);

// "remote.pushDefault" when it names a listed remote, else the first remote.
Result<GitRemote> default_remote(git_repository* repo, const fs::path& dir);
Result<git2::Remote> remote_for_branch_ref(git_repository* repo, git_reference* ref);
// Fetches by the remote's name (its URL only for an unnamed remote).
Result<void> fetch_from_remote(git_repository* repo, git_remote* remote, std::string_view refspec);
Result<void> fetch_remote_branch(git_repository* repo, git_reference* remote_branch);

// The configured identity, else the product's fallback identity.
Result<git2::Signature> signature_or_default(git_repository* repo);

// Seconds since the epoch as UTC; the current time when out of range.
utils::Timestamp time_from_unix(std::int64_t seconds);

bool paths_equal(const fs::path& a, const fs::path& b);

}  // namespace zq::git::detail
