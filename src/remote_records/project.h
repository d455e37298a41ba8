// A project of the shared API (not the local project record) and the list
// of them, as the local API's /api/remote/projects routes relay them. Plain
// values; also read from their positional array forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "remote_records/zoned_times.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::remote_records {

struct Project {
  utils::Uuid id;
  utils::Uuid organization_id;
  std::string name;
  std::string color;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  bool operator==(const Project&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "Project";
};
BOOST_DESCRIBE_STRUCT(Project, (), (id, organization_id, name, color, created_at, updated_at))

struct ListProjectsResponse {
  std::vector<Project> projects;

  bool operator==(const ListProjectsResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ListProjectsResponse";
};
BOOST_DESCRIBE_STRUCT(ListProjectsResponse, (), (projects))

}  // namespace zq::remote_records
