// Issues of the shared API and their project statuses, as the local API's
// /api/remote routes relay them. Plain values; also read from their
// positional array forms.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote_records/response.h"
#include "remote_records/zoned_times.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::remote_records {

enum class IssuePriority { urgent, high, medium, low };
BOOST_DESCRIBE_ENUM(IssuePriority, urgent, high, medium, low)
// {"urgent": null} reads as "urgent" too.
constexpr bool json_reads_unit_object(IssuePriority) { return true; }

struct Issue {
  utils::Uuid id;
  utils::Uuid project_id;
  std::int32_t issue_number = 0;
  std::string simple_id;
  utils::Uuid status_id;
  std::string title;
  std::optional<std::string> description;
  std::optional<IssuePriority> priority;
  std::optional<utils::Timestamp> start_date;
  std::optional<utils::Timestamp> target_date;
  std::optional<utils::Timestamp> completed_at;
  double sort_order = 0;
  std::optional<utils::Uuid> parent_issue_id;
  std::optional<double> parent_issue_sort_order;
  nlohmann::ordered_json extension_metadata;  // any value, null included; the key itself is required
  std::optional<utils::Uuid> creator_user_id;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "Issue";
};
BOOST_DESCRIBE_STRUCT(Issue, (),
                      (id, project_id, issue_number, simple_id, status_id, title, description, priority, start_date,
                       target_date, completed_at, sort_order, parent_issue_id, parent_issue_sort_order,
                       extension_metadata, creator_user_id, created_at, updated_at))

struct ListIssuesResponse {
  std::vector<Issue> issues;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ListIssuesResponse";
};
BOOST_DESCRIBE_STRUCT(ListIssuesResponse, (), (issues))

struct ProjectStatus {
  utils::Uuid id;
  utils::Uuid project_id;
  std::string name;
  std::string color;
  std::int32_t sort_order = 0;
  bool hidden = false;
  utils::Timestamp created_at;

  bool operator==(const ProjectStatus&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ProjectStatus";
};
BOOST_DESCRIBE_STRUCT(ProjectStatus, (), (id, project_id, name, color, sort_order, hidden, created_at))

struct ListProjectStatusesResponse {
  std::vector<ProjectStatus> project_statuses;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ListProjectStatusesResponse";
};
BOOST_DESCRIBE_STRUCT(ListProjectStatusesResponse, (), (project_statuses))

// The body that creates an issue: every key written, absent values as null.
// Read from the local route's body, where the five keys without a default
// must be given ("extension_metadata" may be null).
struct CreateIssueRequest {
  std::optional<utils::Uuid> id;
  utils::Uuid project_id;
  utils::Uuid status_id;
  std::string title;
  std::optional<std::string> description;
  std::optional<IssuePriority> priority;
  std::optional<utils::Timestamp> start_date;
  std::optional<utils::Timestamp> target_date;
  std::optional<utils::Timestamp> completed_at;
  double sort_order = 0;
  std::optional<utils::Uuid> parent_issue_id;
  std::optional<double> parent_issue_sort_order;
  nlohmann::ordered_json extension_metadata;

  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateIssueRequest";
};
BOOST_DESCRIBE_STRUCT(CreateIssueRequest, (),
                      (id, project_id, status_id, title, description, priority, start_date, target_date,
                       completed_at, sort_order, parent_issue_id, parent_issue_sort_order, extension_metadata))

// The body that changes an issue: absent keys are left out and keep their
// value. A clearable key given null is written as null; the three keys that
// cannot be cleared refuse null, while a null "extension_metadata" is the new
// metadata.
template <class T>
using Clearable = utils::json::TriState<T>;
template <class T>
using Omittable = utils::json::Omittable<T>;

struct UpdateIssueRequest {
  Omittable<utils::Uuid> status_id;
  Omittable<std::string> title;
  Clearable<std::string> description;
  Clearable<IssuePriority> priority;
  Clearable<utils::Timestamp> start_date;
  Clearable<utils::Timestamp> target_date;
  Clearable<utils::Timestamp> completed_at;
  Omittable<double> sort_order;
  Clearable<utils::Uuid> parent_issue_id;
  Clearable<double> parent_issue_sort_order;
  Omittable<nlohmann::ordered_json> extension_metadata;

  static constexpr bool json_skip_absent = true;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateIssueRequest";
};
BOOST_DESCRIBE_STRUCT(UpdateIssueRequest, (),
                      (status_id, title, description, priority, start_date, target_date, completed_at, sort_order,
                       parent_issue_id, parent_issue_sort_order, extension_metadata))

}  // namespace zq::remote_records
