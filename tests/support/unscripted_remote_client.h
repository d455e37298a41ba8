// The base of the tests' own shared-service clients: every operation a
// test does not override fails the test and answers a transport error naming
// the call, so an unexpected request never passes unnoticed. Header-only;
// derived clients guard their own state.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "services/remote/remote_client/remote_client.h"

namespace zq::test {

namespace rr = remote_records;

// The overrides ignore their arguments and pass their own name to `unscripted`, the one place that
// records the failure and builds the error. A test's client derives from this class and overrides
// just the calls it expects. `override` makes the compiler reject a signature that no longer
// matches the interface, so a changed operation has to be changed here too.
class UnscriptedRemoteClient : public services::remote_client::RemoteClient {
 public:
  // Derived clients inherit this alias and can declare their overrides with the same short return
  // types. `T` is the payload of a success, void where there is none.
  template <class T>
  using Result = services::remote_client::Result<T>;

  // The type argument must be spelled out, as it cannot be deduced from the name. The name is a
  // separate literal, so renaming an operation means changing both.
  Result<std::string> require_token() override { return unscripted<std::string>("require_token"); }
  Result<rr::ListOrganizationsResponse> list_organizations() override { return unscripted<rr::ListOrganizationsResponse>("list_organizations"); }
  // Requests come by value, so an override written as a coroutine holds its own copy in its frame
  // across suspensions.
  Result<rr::CreateOrganizationResponse> create_organization(rr::CreateOrganizationRequest) override { return unscripted<rr::CreateOrganizationResponse>("create_organization"); }
  Result<rr::GetOrganizationResponse> get_organization(utils::Uuid) override { return unscripted<rr::GetOrganizationResponse>("get_organization"); }
  Result<rr::Organization> update_organization(utils::Uuid, rr::UpdateOrganizationRequest) override { return unscripted<rr::Organization>("update_organization"); }
  Result<void> delete_organization(utils::Uuid) override { return unscripted<void>("delete_organization"); }
  Result<rr::ListMembersResponse> list_members(utils::Uuid) override { return unscripted<rr::ListMembersResponse>("list_members"); }
  // Both ids have the same type, so an override that swaps them still compiles; keep to the order
  // of the interface.
  Result<void> remove_member(utils::Uuid, utils::Uuid) override { return unscripted<void>("remove_member"); }
  Result<rr::UpdateMemberRoleResponse> update_member_role(utils::Uuid, utils::Uuid, rr::UpdateMemberRoleRequest) override { return unscripted<rr::UpdateMemberRoleResponse>("update_member_role"); }
  Result<rr::ListInvitationsResponse> list_invitations(utils::Uuid) override { return unscripted<rr::ListInvitationsResponse>("list_invitations"); }
  Result<rr::CreateInvitationResponse> create_invitation(utils::Uuid, rr::CreateInvitationRequest) override { return unscripted<rr::CreateInvitationResponse>("create_invitation"); }
  Result<void> revoke_invitation(utils::Uuid, rr::RevokeInvitationRequest) override { return unscripted<void>("revoke_invitation"); }
  Result<rr::GetInvitationResponse> get_invitation(std::string) override { return unscripted<rr::GetInvitationResponse>("get_invitation"); }
  Result<rr::AcceptInvitationResponse> accept_invitation(std::string) override { return unscripted<rr::AcceptInvitationResponse>("accept_invitation"); }
  Result<rr::ListProjectsResponse> list_projects(utils::Uuid) override { return unscripted<rr::ListProjectsResponse>("list_projects"); }
  Result<rr::Project> get_project(utils::Uuid) override { return unscripted<rr::Project>("get_project"); }
  Result<rr::ListProjectStatusesResponse> list_project_statuses(utils::Uuid) override { return unscripted<rr::ListProjectStatusesResponse>("list_project_statuses"); }
  Result<rr::ListIssuesResponse> list_issues(utils::Uuid) override { return unscripted<rr::ListIssuesResponse>("list_issues"); }
  Result<rr::Issue> get_issue(utils::Uuid) override { return unscripted<rr::Issue>("get_issue"); }
  // Creating and updating answer the issue inside a MutationResponse, unlike get_issue, so a
  // scripted answer has to build that wrapper.
  Result<rr::MutationResponse<rr::Issue>> create_issue(rr::CreateIssueRequest) override { return unscripted<rr::MutationResponse<rr::Issue>>("create_issue"); }
  Result<rr::MutationResponse<rr::Issue>> update_issue(utils::Uuid, rr::UpdateIssueRequest) override { return unscripted<rr::MutationResponse<rr::Issue>>("update_issue"); }
  Result<rr::DeleteResponse> delete_issue(utils::Uuid) override { return unscripted<rr::DeleteResponse>("delete_issue"); }
  Result<rr::Workspace> get_workspace_by_local_id(utils::Uuid) override { return unscripted<rr::Workspace>("get_workspace_by_local_id"); }
  // An unscripted call answers an error and not false, so a forgotten script cannot pass for a
  // workspace that does not exist.
  Result<bool> workspace_exists(utils::Uuid) override { return unscripted<bool>("workspace_exists"); }
  Result<void> create_workspace(rr::CreateWorkspaceRequest) override { return unscripted<void>("create_workspace"); }
  Result<void> update_workspace(rr::UpdateWorkspaceRequest) override { return unscripted<void>("update_workspace"); }
  Result<void> delete_workspace(rr::DeleteWorkspaceRequest) override { return unscripted<void>("delete_workspace"); }
  Result<void> upsert_pull_request(rr::UpsertPullRequestRequest) override { return unscripted<void>("upsert_pull_request"); }
  // The four bulk operations share one response type, so the name in the message is what tells
  // them apart when one is called unexpectedly.
  Result<rr::BulkMigrateResponse> bulk_migrate_projects(rr::BulkMigrateRequest<rr::MigrateProjectRequest>) override { return unscripted<rr::BulkMigrateResponse>("bulk_migrate_projects"); }
  Result<rr::BulkMigrateResponse> bulk_migrate_issues(rr::BulkMigrateRequest<rr::MigrateIssueRequest>) override { return unscripted<rr::BulkMigrateResponse>("bulk_migrate_issues"); }
  Result<rr::BulkMigrateResponse> bulk_migrate_pull_requests(rr::BulkMigrateRequest<rr::MigratePullRequestRequest>) override { return unscripted<rr::BulkMigrateResponse>("bulk_migrate_pull_requests"); }
  Result<rr::BulkMigrateResponse> bulk_migrate_workspaces(rr::BulkMigrateRequest<rr::MigrateWorkspaceRequest>) override { return unscripted<rr::BulkMigrateResponse>("bulk_migrate_workspaces"); }
  Result<rr::HandoffInitResponse> handoff_init(rr::HandoffInitRequest) override { return unscripted<rr::HandoffInitResponse>("handoff_init"); }
  Result<rr::HandoffRedeemResponse> handoff_redeem(rr::HandoffRedeemRequest) override { return unscripted<rr::HandoffRedeemResponse>("handoff_redeem"); }
  Result<void> logout() override { return unscripted<void>("logout"); }
  Result<rr::ProfileResponse> profile() override { return unscripted<rr::ProfileResponse>("profile"); }

 protected:
  // Protected and static, so a derived client can script some arguments of an operation and hand
  // the rest on, for example with `unscripted<rr::Issue>("get_issue")`. The name is taken by value
  // because this is a coroutine: the frame then owns the string, whatever becomes of the caller's.
  template <class T>
  static Result<T> unscripted(std::string name) {
    // ADD_FAILURE marks the test failed but carries on. The fatal macros use a plain `return`,
    // which a coroutine may not contain.
    ADD_FAILURE() << "unscripted shared-service call: " << name;
    // An unexpected value fits each payload type, void included, so no `T` has to be constructed.
    // For get_issue the error reads "unscripted call get_issue", and the code under test goes on
    // through its own transport-error path.
    co_return std::unexpected(services::remote_client::RemoteClientError{
        services::remote_client::RemoteClientError::Kind::Transport, "unscripted call " + name});
  }
};

}  // namespace zq::test
