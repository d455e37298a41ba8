// The error of every git service operation: eleven kinds with fixed texts, one
// of which carries a command-line error and one a libgit2 error. Plain value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/cli/git_cli_error.h"
#include "git/libgit2/git2_error.h"

namespace zq::git {

struct GitServiceError {
  enum class Kind {
    Git,
    GitCLI,
    IoError,
    InvalidRepository,
    BranchNotFound,
    MergeConflicts,
    BranchesDiverged,
    WorktreeDirty,
    StashPopConflict,
    RebaseInProgress,
    UnbornBranch,
  };

  Kind kind = Kind::InvalidRepository;
  // The payload text: the libgit2 or I/O message, the InvalidRepository,
  // BranchNotFound, BranchesDiverged or MergeConflicts text, the branch of
  // WorktreeDirty and StashPopConflict, the path of UnbornBranch.
  std::string message;
  std::string files;                        // WorktreeDirty, StashPopConflict
  std::vector<std::string> conflicted_files;  // MergeConflicts
  std::optional<Git2Error> git;             // Git
  std::optional<GitCliError> cli;           // GitCLI

  static GitServiceError from_git2(Git2Error e);
  static GitServiceError from_cli(GitCliError e);
  static GitServiceError io(std::string text) { return {Kind::IoError, std::move(text), {}, {}, {}, {}}; }
  static GitServiceError invalid_repository(std::string text) {
    return {Kind::InvalidRepository, std::move(text), {}, {}, {}, {}};
  }
  static GitServiceError branch_not_found(std::string name) {
    return {Kind::BranchNotFound, std::move(name), {}, {}, {}, {}};
  }
  static GitServiceError merge_conflicts(std::string message, std::vector<std::string> files) {
    return {Kind::MergeConflicts, std::move(message), {}, std::move(files), {}, {}};
  }
  static GitServiceError branches_diverged(std::string text) {
    return {Kind::BranchesDiverged, std::move(text), {}, {}, {}, {}};
  }
  static GitServiceError worktree_dirty(std::string branch, std::string files) {
    return {Kind::WorktreeDirty, std::move(branch), std::move(files), {}, {}, {}};
  }
  static GitServiceError stash_pop_conflict(std::string branch, std::string files) {
    return {Kind::StashPopConflict, std::move(branch), std::move(files), {}, {}, {}};
  }
  static GitServiceError rebase_in_progress() { return {Kind::RebaseInProgress, {}, {}, {}, {}, {}}; }
  static GitServiceError unborn_branch(std::string path) {
    return {Kind::UnbornBranch, std::move(path), {}, {}, {}, {}};
  }

  std::string to_string() const;
};

}  // namespace zq::git
