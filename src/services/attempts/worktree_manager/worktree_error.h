// WorktreeError: the error of every worktree manager operation, eight kinds
// with fixed texts, two of which carry a git library or git service error.
// Plain value; safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "git/libgit2/git2_error.h"
#include "git/service/git_service_error.h"

namespace zq::services::worktree_manager {

struct WorktreeError {
  enum class Kind { Git, GitService, GitCli, TaskJoin, InvalidPath, Io, BranchNotFound, Repository };

  Kind kind = Kind::Repository;
  std::string message;  // the text of GitCli, TaskJoin, InvalidPath, BranchNotFound, Repository
  std::optional<git::Git2Error> git;
  std::optional<git::GitServiceError> service;
  std::error_code io;

  static WorktreeError from_git2(git::Git2Error e);
  static WorktreeError from_service(git::GitServiceError e);
  // A git library failure inside a service error becomes Git, anything else GitService.
  static WorktreeError from_library(git::GitServiceError e);
  static WorktreeError task_join(std::string what) { return {Kind::TaskJoin, std::move(what), {}, {}, {}}; }
  static WorktreeError invalid_path(std::string text) { return {Kind::InvalidPath, std::move(text), {}, {}, {}}; }
  static WorktreeError io_error(std::error_code ec) { return {Kind::Io, {}, {}, {}, ec}; }
  static WorktreeError repository(std::string text) { return {Kind::Repository, std::move(text), {}, {}, {}}; }

  std::string to_string() const;
};

}  // namespace zq::services::worktree_manager
