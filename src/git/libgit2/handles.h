// Owning handles over libgit2 objects, library set-up and error capture. Every
// handle frees its object on destruction; handles are not shared between threads.
// Included only by .cpp files of this library.
#pragma once

#include <git2.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "git/libgit2/git2_error.h"

namespace zq::git::git2 {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

using Repository = std::unique_ptr<git_repository, Deleter<git_repository_free>>;
using Reference = std::unique_ptr<git_reference, Deleter<git_reference_free>>;
using Commit = std::unique_ptr<git_commit, Deleter<git_commit_free>>;
using Tree = std::unique_ptr<git_tree, Deleter<git_tree_free>>;
using Blob = std::unique_ptr<git_blob, Deleter<git_blob_free>>;
using Diff = std::unique_ptr<git_diff, Deleter<git_diff_free>>;
using Patch = std::unique_ptr<git_patch, Deleter<git_patch_free>>;
using Config = std::unique_ptr<git_config, Deleter<git_config_free>>;
using Remote = std::unique_ptr<git_remote, Deleter<git_remote_free>>;
using Revwalk = std::unique_ptr<git_revwalk, Deleter<git_revwalk_free>>;
using Index = std::unique_ptr<git_index, Deleter<git_index_free>>;
using Signature = std::unique_ptr<git_signature, Deleter<git_signature_free>>;
using StatusList = std::unique_ptr<git_status_list, Deleter<git_status_list_free>>;
using BranchIterator = std::unique_ptr<git_branch_iterator, Deleter<git_branch_iterator_free>>;
using TreeBuilder = std::unique_ptr<git_treebuilder, Deleter<git_treebuilder_free>>;

struct Buf {
  git_buf buf = GIT_BUF_INIT;
  Buf() = default;
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  ~Buf() { git_buf_dispose(&buf); }
  std::string_view view() const { return {buf.ptr ? buf.ptr : "", buf.size}; }
};

// Initialises libgit2 once per process and enables the "worktreeconfig"
// extension, without which repositories that use it fail to open.
void ensure_initialized();

// The error libgit2 recorded for this thread after a call returned `code`.
Git2Error last_error(int code);

// Opens the repository at exactly this path (no upward search).
std::expected<Repository, Git2Error> open_repository(const std::filesystem::path& path);

std::string oid_to_string(const git_oid& oid);

}  // namespace zq::git::git2
