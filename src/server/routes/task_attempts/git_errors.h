// The typed refusals of the attempt git routes, sent in `error_data` with
// `success` false: each a union tagged by a leading "type" in snake_case,
// fields after it in the order declared. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/service/records.h"
#include "utils/json/record.h"

namespace zq::server::routes::task_attempts {

namespace merge_error {
// The base branch has moved on; `commits_behind` counts its commits that the task branch lacks.
// With two new commits on main it is 2.
struct BranchesDiverged {
  std::string message;
  std::string task_branch;
  std::string base_branch;
  std::uint64_t commits_behind = 0;
};
// Boost.Describe knows just the members listed here, so a new field must be added to this list as
// well as to the struct.
BOOST_DESCRIBE_STRUCT(BranchesDiverged, (), (message, task_branch, base_branch, commits_behind))
struct WorktreeDirty {
  std::string message;
  // The branch whose checkout has uncommitted changes, which can be the target rather than the
  // task branch.
  std::string branch;
};
BOOST_DESCRIBE_STRUCT(WorktreeDirty, (), (message, branch))
struct Message {
  // Shared by three refusals that differ only in their tag, so the text alone does not tell the
  // client which one it got.
  std::string message;
};
BOOST_DESCRIBE_STRUCT(Message, (), (message))
struct MergeConflicts {
  std::string message;
  std::vector<std::string> conflicted_files;
};
BOOST_DESCRIBE_STRUCT(MergeConflicts, (), (message, conflicted_files))

enum class Tag { branches_diverged, worktree_dirty, has_open_pr, remote_branch, merge_conflicts, merge_failed };
// A tag belongs to the alternative at the same index in MergeError: index 4 is merge_conflicts.
// Inserting or moving one here requires the same change there.
BOOST_DESCRIBE_ENUM(Tag, branches_diverged, worktree_dirty, has_open_pr, remote_branch, merge_conflicts, merge_failed)
}  // namespace merge_error

// The alternatives stand in the order of the tags; three carry only a message.
struct MergeError : std::variant<merge_error::BranchesDiverged, merge_error::WorktreeDirty, merge_error::Message,
                                 merge_error::Message, merge_error::MergeConflicts, merge_error::Message> {
  using variant::variant;
  using json_tag_type = merge_error::Tag;
  static constexpr std::string_view json_tag_key = "type";

  // Built by index because Message occurs three times in the variant, and std::variant cannot pick
  // a repeated type by type. The other alternatives occur once and convert directly.
  static MergeError has_open_pr() {
    return MergeError(std::in_place_index<2>,
                      merge_error::Message{"Cannot merge directly when a pull request is open. Please merge via the "
                                           "PR instead."});
  }
  static MergeError remote_branch() {
    return MergeError(std::in_place_index<3>, merge_error::Message{"Cannot merge directly into a remote branch. "
                                                                   "Please create a pull request instead."});
  }
  // Takes the caller's text, as this is the fallback for git failures without a tag of their own.
  static MergeError merge_failed(std::string message) {
    return MergeError(std::in_place_index<5>, merge_error::Message{std::move(message)});
  }
};

namespace push_error {
// Has no fields, so the refusal is just {"type":"force_push_required"}.
struct ForcePushRequired {};
BOOST_DESCRIBE_STRUCT(ForcePushRequired, (), ())
enum class Tag { force_push_required };
BOOST_DESCRIBE_ENUM(Tag, force_push_required)
}  // namespace push_error

// A variant even with a single alternative, which gives it the same tagged form as the other
// refusals.
struct PushError : std::variant<push_error::ForcePushRequired> {
  using variant::variant;
  using json_tag_type = push_error::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

namespace git_operation_error {
// Unlike the merge refusal of the same name, this one also says which operation stopped and on
// which target branch.
struct MergeConflicts {
  std::string message;
  git::ConflictOp op = git::ConflictOp::rebase;
  std::vector<std::string> conflicted_files;
  std::string target_branch;
};
BOOST_DESCRIBE_STRUCT(MergeConflicts, (), (message, op, conflicted_files, target_branch))
struct RebaseInProgress {};
BOOST_DESCRIBE_STRUCT(RebaseInProgress, (), ())
enum class Tag { merge_conflicts, rebase_in_progress };
BOOST_DESCRIBE_ENUM(Tag, merge_conflicts, rebase_in_progress)
}  // namespace git_operation_error

// Both alternatives are distinct types, so either converts directly and no factory by index is
// needed.
struct GitOperationError : std::variant<git_operation_error::MergeConflicts, git_operation_error::RebaseInProgress> {
  using variant::variant;
  using json_tag_type = git_operation_error::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

namespace rename_branch_error {
// Stands for a refusal without fields, not for the absence of an error; three tags share it.
struct None {};
BOOST_DESCRIBE_STRUCT(None, (), ())
struct InRepo {
  // The repository that caused the refusal, needed because a workspace can span several.
  std::string repo_name;
};
BOOST_DESCRIBE_STRUCT(InRepo, (), (repo_name))
struct RenameFailed {
  std::string repo_name;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(RenameFailed, (), (repo_name, message))
enum class Tag {
  empty_branch_name,
  invalid_branch_name_format,
  open_pull_request,
  branch_already_exists,
  rebase_in_progress,
  rename_failed
};
// The order has to match the alternatives of RenameBranchError, since the index links the two.
BOOST_DESCRIBE_ENUM(Tag, empty_branch_name, invalid_branch_name_format, open_pull_request, branch_already_exists,
                    rebase_in_progress, rename_failed)
}  // namespace rename_branch_error

// The alternatives stand in the order of the tags.
struct RenameBranchError
    : std::variant<rename_branch_error::None, rename_branch_error::None, rename_branch_error::None,
                   rename_branch_error::InRepo, rename_branch_error::InRepo, rename_branch_error::RenameFailed> {
  using variant::variant;
  using json_tag_type = rename_branch_error::Tag;
  static constexpr std::string_view json_tag_key = "type";

  // A default-constructed RenameBranchError holds this same alternative, index 0.
  static RenameBranchError empty_branch_name() { return RenameBranchError(std::in_place_index<0>); }
  static RenameBranchError invalid_branch_name_format() { return RenameBranchError(std::in_place_index<1>); }
  static RenameBranchError open_pull_request() { return RenameBranchError(std::in_place_index<2>); }
  // Indexes 3 and 4 hold the same type, so a swapped number would still compile and only send the
  // wrong tag.
  static RenameBranchError branch_already_exists(std::string repo_name) {
    return RenameBranchError(std::in_place_index<3>, rename_branch_error::InRepo{std::move(repo_name)});
  }
  static RenameBranchError rebase_in_progress(std::string repo_name) {
    return RenameBranchError(std::in_place_index<4>, rename_branch_error::InRepo{std::move(repo_name)});
  }
  // Carries the underlying error text beside the repository, as the tag alone does not say why the
  // rename failed.
  static RenameBranchError rename_failed(std::string repo_name, std::string message) {
    return RenameBranchError(std::in_place_index<5>,
                             rename_branch_error::RenameFailed{std::move(repo_name), std::move(message)});
  }
};

}  // namespace zq::server::routes::task_attempts
