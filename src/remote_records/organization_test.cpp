#include <gtest/gtest.h>

#include "remote_records/organization.h"
#include "remote_records/relay_cases.h"

namespace zq::remote_records {
namespace {

using test::relay;
using test::with;

const std::string kOrganizationKeys = std::string(R"("id":")") + std::string(test::kUuid1) +
                                      R"(","name":"Acme","slug":"acme","is_personal":false,"issue_prefix":"AC",)"
                                      R"("created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00.120Z")";
const std::string kOrganization = "{" + kOrganizationKeys + "}";
const std::string kInvitationHead = std::string(R"({"id":")") + std::string(test::kUuid1) +
                                    R"(","organization_id":")" + std::string(test::kUuid2) + R"(",)";
const std::string kInvitationTail = R"("email":"a@b.c","role":"MEMBER","status":"PENDING","token":"tok",)"
                                    R"("created_at":"2025-03-01T08:00:00Z","expires_at":"2025-03-08T08:00:00Z"})";
const std::string kInvitation = kInvitationHead + R"("invited_by_user_id":null,)" + kInvitationTail;
const std::string kMemberHead = std::string(R"({"user_id":")") + std::string(test::kUuid3) +
                                R"(","role":"ADMIN","joined_at":"2025-03-01T08:00:00.000005Z")";
const std::string kNullProfile =
    R"("first_name":null,"last_name":null,"username":null,"email":null,"avatar_url":null})";

TEST(OrganizationRecords, RelayedAsTheyAreListed) {
  const test::RelayCase cases[] = {
      {"an organization with a key it does not list loses the key", relay<Organization>,
       "{" + kOrganizationKeys + R"(,"plan":"pro"})", kOrganization},
      {"offsets are written in UTC; whole seconds without a fraction", relay<Organization>,
       "{" + kOrganizationKeys.substr(0, kOrganizationKeys.find("\"created_at\"")) +
           R"("created_at":"2025-03-01T10:00:00+02:00","updated_at":"2025-03-01T08:00:00.120Z"})",
       kOrganization},
      {"the organization with the user's role is flat, the role last", relay<OrganizationWithRole>,
       "{" + kOrganizationKeys + R"(,"user_role":"ADMIN"})", ""},
      {"the organization with the user's role refuses another role", relay<OrganizationWithRole>,
       "{" + kOrganizationKeys + R"(,"user_role":"OWNER"})",
       "error: user_role: unknown variant `OWNER`, expected `ADMIN` or `MEMBER`"},
      {"the organization reply passes any role text on", relay<GetOrganizationResponse>,
       R"({"organization":)" + kOrganization + R"(,"user_role":"OWNER"})", ""},
      {"a created organization nests the flat record", relay<CreateOrganizationResponse>,
       R"({"organization":{)" + kOrganizationKeys + R"(,"user_role":"MEMBER"}})", ""},
      {"empty lists stay lists", relay<ListOrganizationsResponse>, R"({"organizations":[]})", ""},
      {"an invitation without its sender is written with null", relay<Invitation>,
       kInvitationHead + kInvitationTail, kInvitation},
      {"an invitation needs its token", relay<Invitation>,
       kInvitationHead + R"("email":"a@b.c","role":"MEMBER","status":"PENDING",)"
                         R"("created_at":"2025-03-01T08:00:00Z","expires_at":"2025-03-08T08:00:00Z"})",
       "error: missing field `token`"},
      {"one bad invitation fails the list", relay<ListInvitationsResponse>,
       R"({"invitations":[)" + kInvitation + "," + with(kInvitation, "MEMBER", "admin") + "]}",
       "error: invitations[1].role: unknown variant `admin`, expected `ADMIN` or `MEMBER`"},
      {"an unknown invitation status names the four", relay<CreateInvitationResponse>,
       R"({"invitation":)" + with(kInvitation, "PENDING", "REVOKED") + "}",
       "error: invitation.status: unknown variant `REVOKED`, expected one of `PENDING`, `ACCEPTED`, `DECLINED`, "
       "`EXPIRED`"},
      {"an invitation looked up by its token", relay<GetInvitationResponse>,
       std::string(R"({"id":")") + std::string(test::kUuid1) +
           R"(","organization_slug":"acme","role":"ADMIN","expires_at":"2025-03-08T08:00:00Z"})",
       ""},
      {"an accepted invitation's organization id is any text", relay<AcceptInvitationResponse>,
       R"({"organization_id":"org-7","organization_slug":"acme","role":"MEMBER"})", ""},
      {"a member without a profile is written with five nulls", relay<ListMembersResponse>,
       R"({"members":[)" + kMemberHead + "}]}", R"({"members":[)" + kMemberHead + "," + kNullProfile + "]}"},
      {"a member's changed role", relay<UpdateMemberRoleResponse>,
       std::string(R"({"user_id":")") + std::string(test::kUuid3) + R"(","role":"MEMBER"})", ""},
      {"a body's extra key is not sent on", relay<CreateInvitationRequest>,
       R"({"note":"hi","role":"MEMBER","email":"a@b.c"})", R"({"email":"a@b.c","role":"MEMBER"})"},
      {"a body's role is upper case only", relay<CreateInvitationRequest>, R"({"email":"a@b.c","role":"member"})",
       "error: role: unknown variant `member`, expected `ADMIN` or `MEMBER`"},
      {"a body's role outside the two", relay<UpdateMemberRoleRequest>, R"({"role":"OWNER"})",
       "error: role: unknown variant `OWNER`, expected `ADMIN` or `MEMBER`"},
      {"a body's role as a one-member object", relay<UpdateMemberRoleRequest>, R"({"role":{"ADMIN":null}})",
       R"({"role":"ADMIN"})"},
      {"a role object is upper case only", relay<UpdateMemberRoleRequest>, R"({"role":{"admin":null}})",
       "error: role: unknown variant `admin`, expected `ADMIN` or `MEMBER`"},
      {"a new organization needs both keys, the first named first", relay<CreateOrganizationRequest>, "{}",
       "error: missing field `name`"},
      {"a new organization needs its slug", relay<CreateOrganizationRequest>, R"({"name":"Acme"})",
       "error: missing field `slug`"},
      {"a rename sends the name alone", relay<UpdateOrganizationRequest>,
       R"({"slug":"x","name":"New","issue_prefix":"N"})", R"({"name":"New"})"},
      {"a revoked invitation is named by a UUID", relay<RevokeInvitationRequest>, R"({"invitation_id":"x"})",
       "error: invitation_id: invalid value: string \"x\", expected a UUID"},
      {"a whole positional invitation reads", relay<Invitation>,
       std::string(R"([")") + std::string(test::kUuid1) + R"(",")" + std::string(test::kUuid2) +
           R"(",null,"a@b.c","MEMBER","PENDING","tok","2025-03-01T08:00:00Z","2025-03-08T08:00:00Z"])",
       kInvitation},
      {"a short positional invitation", relay<Invitation>, std::string(R"([")") + std::string(test::kUuid1) + R"("])",
       "error: invalid length 1, expected struct Invitation with 9 elements"},
      {"a short positional one-key body", relay<UpdateOrganizationRequest>, "[]",
       "error: invalid length 0, expected struct UpdateOrganizationRequest with 1 element"},
  };
  for (const auto& c : cases) test::check(c);
  EXPECT_EQ(utils::json::to_json(MemberRole::ADMIN), R"("ADMIN")") << "the analytics property";
}

}  // namespace
}  // namespace zq::remote_records
