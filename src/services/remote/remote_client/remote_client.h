// The client of the optional shared service: one operation per endpoint of
// the service, each answering its record or a classified `RemoteClientError`.
// The deployment creates one client and every route handler and background
// task shares it; implementations are thread-safe and their calls may run
// concurrently on any executor.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "remote_records/issue.h"
#include "remote_records/migration.h"
#include "remote_records/oauth.h"
#include "remote_records/organization.h"
#include "remote_records/profile.h"
#include "remote_records/project.h"
#include "remote_records/pull_request.h"
#include "remote_records/response.h"
#include "remote_records/workspace.h"
#include "services/remote/auth/auth_context.h"

namespace zq::services::remote_client {

// The codes the service states in its error bodies; Other carries any other
// text as received.
enum class HandoffErrorCode {
  UnsupportedProvider,
  InvalidReturnUrl,
  InvalidChallenge,
  ProviderError,
  NotFound,
  Expired,
  AccessDenied,
  InternalError,
  Other,
};

// "UnsupportedProvider", …, "Other".
std::string_view handoff_error_code_name(HandoffErrorCode code);

struct RemoteClientError {
  enum class Kind { Transport, Timeout, Http, Api, Auth, Json, Url, Storage, Token };
  Kind kind;
  // Transport, Json, Url, Storage, Token: the description; Http: the answer's
  // body; Api with the code Other: the code's text.
  std::string detail;
  std::uint16_t status = 0;  // Http only
  HandoffErrorCode code = HandoffErrorCode::Other;  // Api only

  static RemoteClientError api(HandoffErrorCode code, std::string other_text = {}) {
    return {Kind::Api, std::move(other_text), 0, code};
  }

  // "network error: …", "timeout", "http 404: …", "api error: Expired",
  // "api error: Other(\"text\")", "unauthorized", "json error: …", …
  std::string message() const;
};

// The service's error codes: an Http error whose body is an error record
// ({"error": "code"} or ["code"]) becomes Api; anything else is returned as it is.
RemoteClientError map_api_error(RemoteClientError error);

template <class T>
using Result = boost::asio::awaitable<std::expected<T, RemoteClientError>>;

class RemoteClient {
 public:
  virtual ~RemoteClient() = default;

  // A valid access token, refreshed first under the context's refresh lock
  // when it is missing or expires within 20 seconds. Auth when signed out.
  virtual Result<std::string> require_token() = 0;

  // Organizations, members and invitations.
  virtual Result<remote_records::ListOrganizationsResponse> list_organizations() = 0;
  virtual Result<remote_records::CreateOrganizationResponse> create_organization(
      remote_records::CreateOrganizationRequest request) = 0;
  virtual Result<remote_records::GetOrganizationResponse> get_organization(utils::Uuid org_id) = 0;
  virtual Result<remote_records::Organization> update_organization(utils::Uuid org_id,
                                                                   remote_records::UpdateOrganizationRequest request) = 0;
  virtual Result<void> delete_organization(utils::Uuid org_id) = 0;
  virtual Result<remote_records::ListMembersResponse> list_members(utils::Uuid org_id) = 0;
  virtual Result<void> remove_member(utils::Uuid org_id, utils::Uuid user_id) = 0;
  virtual Result<remote_records::UpdateMemberRoleResponse> update_member_role(
      utils::Uuid org_id, utils::Uuid user_id, remote_records::UpdateMemberRoleRequest request) = 0;
  virtual Result<remote_records::ListInvitationsResponse> list_invitations(utils::Uuid org_id) = 0;
  virtual Result<remote_records::CreateInvitationResponse> create_invitation(
      utils::Uuid org_id, remote_records::CreateInvitationRequest request) = 0;
  virtual Result<void> revoke_invitation(utils::Uuid org_id, remote_records::RevokeInvitationRequest request) = 0;
  // Sent without a token.
  virtual Result<remote_records::GetInvitationResponse> get_invitation(std::string token) = 0;
  // A POST without a body.
  virtual Result<remote_records::AcceptInvitationResponse> accept_invitation(std::string token) = 0;

  // Projects, statuses and issues.
  virtual Result<remote_records::ListProjectsResponse> list_projects(utils::Uuid org_id) = 0;
  virtual Result<remote_records::Project> get_project(utils::Uuid project_id) = 0;
  virtual Result<remote_records::ListProjectStatusesResponse> list_project_statuses(utils::Uuid project_id) = 0;
  virtual Result<remote_records::ListIssuesResponse> list_issues(utils::Uuid project_id) = 0;
  virtual Result<remote_records::Issue> get_issue(utils::Uuid issue_id) = 0;
  virtual Result<remote_records::MutationResponse<remote_records::Issue>> create_issue(
      remote_records::CreateIssueRequest request) = 0;
  virtual Result<remote_records::MutationResponse<remote_records::Issue>> update_issue(
      utils::Uuid issue_id, remote_records::UpdateIssueRequest request) = 0;
  virtual Result<remote_records::DeleteResponse> delete_issue(utils::Uuid issue_id) = 0;

  // Workspaces and pull requests; the nothing-results leave the answer unread.
  virtual Result<remote_records::Workspace> get_workspace_by_local_id(utils::Uuid local_workspace_id) = 0;
  // HEAD /v1/workspaces/exists/{id}: false on a 404 answer.
  virtual Result<bool> workspace_exists(utils::Uuid local_workspace_id) = 0;
  virtual Result<void> create_workspace(remote_records::CreateWorkspaceRequest request) = 0;
  virtual Result<void> update_workspace(remote_records::UpdateWorkspaceRequest request) = 0;
  // A DELETE with a JSON body.
  virtual Result<void> delete_workspace(remote_records::DeleteWorkspaceRequest request) = 0;
  virtual Result<void> upsert_pull_request(remote_records::UpsertPullRequestRequest request) = 0;

  // One migration batch per call.
  virtual Result<remote_records::BulkMigrateResponse> bulk_migrate_projects(
      remote_records::BulkMigrateRequest<remote_records::MigrateProjectRequest> batch) = 0;
  virtual Result<remote_records::BulkMigrateResponse> bulk_migrate_issues(
      remote_records::BulkMigrateRequest<remote_records::MigrateIssueRequest> batch) = 0;
  virtual Result<remote_records::BulkMigrateResponse> bulk_migrate_pull_requests(
      remote_records::BulkMigrateRequest<remote_records::MigratePullRequestRequest> batch) = 0;
  virtual Result<remote_records::BulkMigrateResponse> bulk_migrate_workspaces(
      remote_records::BulkMigrateRequest<remote_records::MigrateWorkspaceRequest> batch) = 0;

  // Sign-in: the two hand-off calls go without a token and map the service's
  // error codes; logout and profile need the token.
  virtual Result<remote_records::HandoffInitResponse> handoff_init(remote_records::HandoffInitRequest request) = 0;
  virtual Result<remote_records::HandoffRedeemResponse> handoff_redeem(
      remote_records::HandoffRedeemRequest request) = 0;
  virtual Result<void> logout() = 0;
  virtual Result<remote_records::ProfileResponse> profile() = 0;
};

// What tests shorten; the deployment keeps the defaults.
struct RemoteClientOptions {
  std::chrono::milliseconds timeout{30'000};      // one request, connect to last byte
  std::chrono::milliseconds first_delay{500};     // the first retry's base delay
};

// The client for `base_url`: Url when it is not an absolute http(s) URL (the
// error never repeats the address, which may carry a password), Transport when
// libcurl cannot be set up.
std::expected<std::shared_ptr<RemoteClient>, RemoteClientError> create_remote_client(
    std::string_view base_url, auth::AuthContext auth, RemoteClientOptions options = {});

}  // namespace zq::services::remote_client
