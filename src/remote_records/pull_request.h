// A pull request of a local workspace as the shared API takes it: the body
// of PUT /v1/pull_requests. Written only; members without a value are left
// out, not sent as null. Plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "remote_records/zoned_times.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::remote_records {

enum class PullRequestStatus { open, merged, closed };
BOOST_DESCRIBE_ENUM(PullRequestStatus, open, merged, closed)

struct UpsertPullRequestRequest {
  std::string url;
  std::int32_t number = 0;
  PullRequestStatus status = PullRequestStatus::open;
  std::optional<utils::Timestamp> merged_at;
  std::optional<std::string> merge_commit_sha;
  std::string target_branch_name;
  utils::Uuid local_workspace_id;

  bool operator==(const UpsertPullRequestRequest&) const = default;
  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(UpsertPullRequestRequest, (),
                      (url, number, status, merged_at, merge_commit_sha, target_branch_name, local_workspace_id))

}  // namespace zq::remote_records
