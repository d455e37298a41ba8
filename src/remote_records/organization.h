// Organizations of the shared API, their members and invitations, as the
// local API's organization, member and invitation routes relay them: request
// records read from the web UI and sent on unchanged, replies read from the
// shared API and written back to the web UI. Plain values; also read from
// their positional array forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote_records/zoned_times.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::remote_records {

// Also written on its own, as a bare JSON string, into analytics properties.
enum class MemberRole { ADMIN, MEMBER };
BOOST_DESCRIBE_ENUM(MemberRole, ADMIN, MEMBER)
// {"ADMIN": null} reads as "ADMIN" too.
constexpr bool json_reads_unit_object(MemberRole) { return true; }

enum class InvitationStatus { PENDING, ACCEPTED, DECLINED, EXPIRED };
BOOST_DESCRIBE_ENUM(InvitationStatus, PENDING, ACCEPTED, DECLINED, EXPIRED)

struct Organization {
  utils::Uuid id;
  std::string name;
  std::string slug;
  bool is_personal = false;
  std::string issue_prefix;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  bool operator==(const Organization&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "Organization";
};
BOOST_DESCRIBE_STRUCT(Organization, (), (id, name, slug, is_personal, issue_prefix, created_at, updated_at))

// One flat object: the organization's keys, then the user's role in it.
struct OrganizationWithRole : Organization {
  MemberRole user_role = MemberRole::MEMBER;

  bool operator==(const OrganizationWithRole&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "OrganizationWithRole";
};
BOOST_DESCRIBE_STRUCT(OrganizationWithRole, (Organization), (user_role))

struct OrganizationMemberWithProfile {
  utils::Uuid user_id;
  MemberRole role = MemberRole::MEMBER;
  utils::Timestamp joined_at;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::optional<std::string> avatar_url;

  bool operator==(const OrganizationMemberWithProfile&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "OrganizationMemberWithProfile";
};
BOOST_DESCRIBE_STRUCT(OrganizationMemberWithProfile, (),
                      (user_id, role, joined_at, first_name, last_name, username, email, avatar_url))

struct Invitation {
  utils::Uuid id;
  utils::Uuid organization_id;
  std::optional<utils::Uuid> invited_by_user_id;
  std::string email;
  MemberRole role = MemberRole::MEMBER;
  InvitationStatus status = InvitationStatus::PENDING;
  std::string token;  // names the invitation in the by-token calls
  utils::Timestamp created_at;
  utils::Timestamp expires_at;

  bool operator==(const Invitation&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "Invitation";
};
BOOST_DESCRIBE_STRUCT(Invitation, (),
                      (id, organization_id, invited_by_user_id, email, role, status, token, created_at, expires_at))

// ---- requests: every key required ----

struct CreateOrganizationRequest {
  std::string name;
  std::string slug;

  bool operator==(const CreateOrganizationRequest&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateOrganizationRequest";
};
BOOST_DESCRIBE_STRUCT(CreateOrganizationRequest, (), (name, slug))

struct UpdateOrganizationRequest {
  std::string name;

  bool operator==(const UpdateOrganizationRequest&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateOrganizationRequest";
};
BOOST_DESCRIBE_STRUCT(UpdateOrganizationRequest, (), (name))

struct CreateInvitationRequest {
  std::string email;
  MemberRole role = MemberRole::MEMBER;

  bool operator==(const CreateInvitationRequest&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateInvitationRequest";
};
BOOST_DESCRIBE_STRUCT(CreateInvitationRequest, (), (email, role))

struct RevokeInvitationRequest {
  utils::Uuid invitation_id;

  bool operator==(const RevokeInvitationRequest&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "RevokeInvitationRequest";
};
BOOST_DESCRIBE_STRUCT(RevokeInvitationRequest, (), (invitation_id))

struct UpdateMemberRoleRequest {
  MemberRole role = MemberRole::MEMBER;

  bool operator==(const UpdateMemberRoleRequest&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateMemberRoleRequest";
};
BOOST_DESCRIBE_STRUCT(UpdateMemberRoleRequest, (), (role))

// ---- replies ----

struct ListOrganizationsResponse {
  std::vector<OrganizationWithRole> organizations;

  bool operator==(const ListOrganizationsResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ListOrganizationsResponse";
};
BOOST_DESCRIBE_STRUCT(ListOrganizationsResponse, (), (organizations))

// "user_role" is free text here, passed on whatever it holds.
struct GetOrganizationResponse {
  Organization organization;
  std::string user_role;

  bool operator==(const GetOrganizationResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "GetOrganizationResponse";
};
BOOST_DESCRIBE_STRUCT(GetOrganizationResponse, (), (organization, user_role))

struct CreateOrganizationResponse {
  OrganizationWithRole organization;

  bool operator==(const CreateOrganizationResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateOrganizationResponse";
};
BOOST_DESCRIBE_STRUCT(CreateOrganizationResponse, (), (organization))

struct ListInvitationsResponse {
  std::vector<Invitation> invitations;

  bool operator==(const ListInvitationsResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ListInvitationsResponse";
};
BOOST_DESCRIBE_STRUCT(ListInvitationsResponse, (), (invitations))

struct CreateInvitationResponse {
  Invitation invitation;

  bool operator==(const CreateInvitationResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateInvitationResponse";
};
BOOST_DESCRIBE_STRUCT(CreateInvitationResponse, (), (invitation))

// An invitation as looked up by its token.
struct GetInvitationResponse {
  utils::Uuid id;
  std::string organization_slug;
  MemberRole role = MemberRole::MEMBER;
  utils::Timestamp expires_at;

  bool operator==(const GetInvitationResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "GetInvitationResponse";
};
BOOST_DESCRIBE_STRUCT(GetInvitationResponse, (), (id, organization_slug, role, expires_at))

// "organization_id" is taken as it comes, not read as a UUID.
struct AcceptInvitationResponse {
  std::string organization_id;
  std::string organization_slug;
  MemberRole role = MemberRole::MEMBER;

  bool operator==(const AcceptInvitationResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "AcceptInvitationResponse";
};
BOOST_DESCRIBE_STRUCT(AcceptInvitationResponse, (), (organization_id, organization_slug, role))

struct ListMembersResponse {
  std::vector<OrganizationMemberWithProfile> members;

  bool operator==(const ListMembersResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ListMembersResponse";
};
BOOST_DESCRIBE_STRUCT(ListMembersResponse, (), (members))

struct UpdateMemberRoleResponse {
  utils::Uuid user_id;
  MemberRole role = MemberRole::MEMBER;

  bool operator==(const UpdateMemberRoleResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateMemberRoleResponse";
};
BOOST_DESCRIBE_STRUCT(UpdateMemberRoleResponse, (), (user_id, role))

}  // namespace zq::remote_records
