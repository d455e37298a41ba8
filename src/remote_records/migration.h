// The batches that move local projects, tasks, pull-request merges and
// workspaces into an organization of the shared API, and the answer that
// gives each item its remote id by position. Items are written with every
// key, absent values as null; only the answer is read. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote_records/zoned_times.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::remote_records {

struct MigrateProjectRequest {
  utils::Uuid organization_id;
  std::string name;
  std::string color;
  utils::Timestamp created_at;

  bool operator==(const MigrateProjectRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(MigrateProjectRequest, (), (organization_id, name, color, created_at))

struct MigrateIssueRequest {
  utils::Uuid project_id;
  std::string status_name;
  std::string title;
  std::optional<std::string> description;
  utils::Timestamp created_at;

  bool operator==(const MigrateIssueRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(MigrateIssueRequest, (), (project_id, status_name, title, description, created_at))

struct MigratePullRequestRequest {
  std::string url;
  std::int32_t number = 0;
  std::string status;  // "open", "merged" or "closed", sent as text
  std::optional<utils::Timestamp> merged_at;
  std::optional<std::string> merge_commit_sha;
  std::string target_branch_name;
  utils::Uuid issue_id;

  bool operator==(const MigratePullRequestRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(MigratePullRequestRequest, (),
                      (url, number, status, merged_at, merge_commit_sha, target_branch_name, issue_id))

struct MigrateWorkspaceRequest {
  utils::Uuid project_id;
  std::optional<utils::Uuid> issue_id;
  utils::Uuid local_workspace_id;
  bool archived = false;
  utils::Timestamp created_at;

  bool operator==(const MigrateWorkspaceRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(MigrateWorkspaceRequest, (), (project_id, issue_id, local_workspace_id, archived, created_at))

// {"items":[…]} of one item kind, never a bare array.
template <class T>
struct BulkMigrateRequest {
  std::vector<T> items;

  bool operator==(const BulkMigrateRequest&) const = default;
  BOOST_DESCRIBE_CLASS(BulkMigrateRequest, (), (items), (), ())
};

// ids[i] is the remote id of the request's items[i].
struct BulkMigrateResponse {
  std::vector<utils::Uuid> ids;

  bool operator==(const BulkMigrateResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "BulkMigrateResponse";
};
BOOST_DESCRIBE_STRUCT(BulkMigrateResponse, (), (ids))

}  // namespace zq::remote_records
