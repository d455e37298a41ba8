// A workspace of the shared API (not the local workspace record): the remote
// mirror of a local workspace, as /api/remote/workspaces relays it. Plain
// value; also read from its positional array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "remote_records/zoned_times.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::remote_records {

struct Workspace {
  utils::Uuid id;
  utils::Uuid project_id;
  utils::Uuid owner_user_id;
  std::optional<utils::Uuid> issue_id;
  std::optional<utils::Uuid> local_workspace_id;
  std::optional<std::string> name;
  bool archived = false;
  std::optional<std::int32_t> files_changed;
  std::optional<std::int32_t> lines_added;
  std::optional<std::int32_t> lines_removed;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  bool operator==(const Workspace&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "Workspace";
};
BOOST_DESCRIBE_STRUCT(Workspace, (),
                      (id, project_id, owner_user_id, issue_id, local_workspace_id, name, archived, files_changed,
                       lines_added, lines_removed, created_at, updated_at))

// Bodies of the shared API's workspace requests; fields without a value are
// left out, not sent as null.
struct CreateWorkspaceRequest {
  utils::Uuid project_id;
  utils::Uuid local_workspace_id;
  utils::Uuid issue_id;
  std::optional<std::string> name;
  std::optional<bool> archived;
  std::optional<std::uint64_t> files_changed;
  std::optional<std::uint64_t> lines_added;
  std::optional<std::uint64_t> lines_removed;

  bool operator==(const CreateWorkspaceRequest&) const = default;
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(CreateWorkspaceRequest, (),
                      (project_id, local_workspace_id, issue_id, name, archived, files_changed, lines_added,
                       lines_removed))

// A key left out keeps the service's value; the name and the counters are
// cleared by null, the archived flag cannot be.
struct UpdateWorkspaceRequest {
  utils::Uuid local_workspace_id;
  utils::json::TriState<std::string> name;
  std::optional<bool> archived;
  utils::json::TriState<std::uint64_t> files_changed;
  utils::json::TriState<std::uint64_t> lines_added;
  utils::json::TriState<std::uint64_t> lines_removed;

  bool operator==(const UpdateWorkspaceRequest&) const = default;
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(UpdateWorkspaceRequest, (),
                      (local_workspace_id, name, archived, files_changed, lines_added, lines_removed))

struct DeleteWorkspaceRequest {
  utils::Uuid local_workspace_id;

  bool operator==(const DeleteWorkspaceRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(DeleteWorkspaceRequest, (), (local_workspace_id))

}  // namespace zq::remote_records
