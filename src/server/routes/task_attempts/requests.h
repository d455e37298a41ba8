// The request records of the /api/task-attempts routes (bodies and query
// strings) and the typed error of the GitHub command-line set-up; the records
// the task tool server writes as well are in api_records/. Read by the record
// layer before a handler runs: unknown keys skipped, a repeated or missing
// required key refused, and a body object also accepted as the positional
// array of its fields. Plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api_records/task_requests.h"
#include "records/profile_id.h"
#include "utils/json/record.h"
#include "utils/values/uuid.h"

namespace zq::server::routes::task_attempts {

// One repository of a new workspace; also in the create-and-start body.
using WorkspaceRepoInput = api_records::RepoInput;
using api_records::CreateAndStartTaskRequest;
using api_records::LinkWorkspaceRequest;

struct CreateTaskAttemptBody {
  utils::Uuid task_id;
  executors::ExecutorProfileId executor_profile_id;
  std::vector<WorkspaceRepoInput> repos;  // may be empty for a "general" project
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CreateTaskAttemptBody, (), (task_id, executor_profile_id, repos))

struct UpdateWorkspace {
  std::optional<bool> archived;
  std::optional<bool> pinned;
  std::optional<std::string> name;  // "" clears the name
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(UpdateWorkspace, (), (archived, pinned, name))

struct RenameBranchRequest {
  std::string new_branch_name;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(RenameBranchRequest, (), (new_branch_name))

struct RunAgentSetupRequest {
  executors::ExecutorProfileId executor_profile_id;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(RunAgentSetupRequest, (), (executor_profile_id))

// Absent branches mean the repository's current target branch in the workspace.
struct RebaseTaskAttemptRequest {
  utils::Uuid repo_id;
  std::optional<std::string> old_base_branch;
  std::optional<std::string> new_base_branch;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(RebaseTaskAttemptRequest, (), (repo_id, old_base_branch, new_base_branch))

// The repository of the workspace an action applies to: the body of merge,
// push, force-push, continue-rebase, abort-conflicts and activate-repo.
struct RepoActionRequest {
  utils::Uuid repo_id;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(RepoActionRequest, (), (repo_id))
using MergeTaskAttemptRequest = RepoActionRequest;
using PushTaskAttemptRequest = RepoActionRequest;
using ContinueRebaseRequest = RepoActionRequest;
using AbortConflictsRequest = RepoActionRequest;
using ActivateRepoRequest = RepoActionRequest;

struct ChangeTargetBranchRequest {
  utils::Uuid repo_id;
  std::string new_target_branch;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(ChangeTargetBranchRequest, (), (repo_id, new_target_branch))

struct OpenEditorRequest {
  std::optional<std::string> editor_type;  // an EditorType text overrides the settings' editor
  std::optional<std::string> file_path;    // opened below the workspace directory
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(OpenEditorRequest, (), (editor_type, file_path))

struct WorkspaceSummaryRequest {
  bool archived = false;  // required
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(WorkspaceSummaryRequest, (), (archived))

// ---- query strings ----

struct TaskAttemptQuery {
  std::optional<utils::Uuid> task_id;
};
BOOST_DESCRIBE_STRUCT(TaskAttemptQuery, (), (task_id))

struct DeleteWorkspaceQuery {
  bool delete_remote = false;
  bool delete_branches = false;
  static constexpr std::array<std::string_view, 2> json_optional_keys = {"delete_remote", "delete_branches"};
};
BOOST_DESCRIBE_STRUCT(DeleteWorkspaceQuery, (), (delete_remote, delete_branches))

struct DiffStreamQuery {
  bool stats_only = false;
  static constexpr std::array<std::string_view, 1> json_optional_keys = {"stats_only"};
};
BOOST_DESCRIBE_STRUCT(DiffStreamQuery, (), (stats_only))

struct WorkspaceStreamQuery {
  std::optional<bool> archived;
  std::optional<std::int64_t> limit;
};
BOOST_DESCRIBE_STRUCT(WorkspaceStreamQuery, (), (archived, limit))

// ---- the typed error of POST /{id}/gh-cli-setup ----

namespace gh_cli_setup_error {
struct BrewMissing {
  bool operator==(const BrewMissing&) const = default;
};
struct SetupHelperNotSupported {
  bool operator==(const SetupHelperNotSupported&) const = default;
};
struct Other {
  std::string message;
  bool operator==(const Other&) const = default;
};
BOOST_DESCRIBE_STRUCT(Other, (), (message))
}  // namespace gh_cli_setup_error

// "BrewMissing", "SetupHelperNotSupported" or {"Other":{"message":…}}.
struct GhCliSetupError : std::variant<gh_cli_setup_error::BrewMissing, gh_cli_setup_error::SetupHelperNotSupported,
                                      gh_cli_setup_error::Other> {
  using variant::variant;
};

}  // namespace zq::server::routes::task_attempts

template <>
struct zq::utils::json::Codec<zq::server::routes::task_attempts::GhCliSetupError> {
  static void write(Writer& w, const server::routes::task_attempts::GhCliSetupError& v);
  static server::routes::task_attempts::GhCliSetupError read(const Node& n, ReadContext& ctx);
};
