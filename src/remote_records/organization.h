// Organizations of the shared API with the user's role in each, as the local
// API's /api/organizations route relays them. Plain values; also read from
// their positional array forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/json/record.h"
#include "utils/time.h"
#include "utils/uuid.h"

namespace zq::remote_records {

enum class MemberRole { ADMIN, MEMBER };
BOOST_DESCRIBE_ENUM(MemberRole, ADMIN, MEMBER)

struct OrganizationWithRole {
  utils::Uuid id;
  std::string name;
  std::string slug;
  bool is_personal = false;
  std::string issue_prefix;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;
  MemberRole user_role = MemberRole::MEMBER;

  bool operator==(const OrganizationWithRole&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "OrganizationWithRole";
};
BOOST_DESCRIBE_STRUCT(OrganizationWithRole, (),
                      (id, name, slug, is_personal, issue_prefix, created_at, updated_at, user_role))

struct ListOrganizationsResponse {
  std::vector<OrganizationWithRole> organizations;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ListOrganizationsResponse";
};
BOOST_DESCRIBE_STRUCT(ListOrganizationsResponse, (), (organizations))

}  // namespace zq::remote_records
